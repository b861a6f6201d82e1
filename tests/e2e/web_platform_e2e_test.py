#!/usr/bin/env python3
"""What the web platform offers a page, with the real engine: storage estimates and
persistence, the origin-private file system (kept across a restart), the video formats the
installed GStreamer plugins play, WebGL drawing without a GPU, and the features this engine
build does not have, which a page must be able to detect as missing.

    web_platform_e2e_test.py PATH/TO/webview_test_host [unittest options]
"""
import glob

import e2e_env
from e2e_env import base

# H.264 and AAC come with GStreamer's libav plugin, which the package recommends; WebM (VP8,
# VP9, Opus, Vorbis) with the plugins the engine itself depends on.
H264_AAC = "probably" if glob.glob("/usr/lib/*/gstreamer-1.0/libgstlibav.so") else ""

PROBE_JS = """
<script>
async function probe() {
  const found = {storage: typeof navigator.storage};
  const estimate = await navigator.storage.estimate();
  found.estimate = typeof estimate.quota === 'number' && estimate.quota > 0 && typeof estimate.usage === 'number';
  found.persist = typeof await navigator.storage.persist();
  found.persisted = typeof await navigator.storage.persisted();
  const root = await navigator.storage.getDirectory();
  const handle = await root.getFileHandle('notes.txt', {create: true});
  found.before = await (await handle.getFile()).text();
  const writable = await handle.createWritable();
  await writable.write('kept \\u2713');
  await writable.close();
  found.after = await (await handle.getFile()).text();
  const video = document.createElement('video');
  found.plays = {
    webm: video.canPlayType('video/webm; codecs="vp9, opus"'),
    mp4: video.canPlayType('video/mp4; codecs="avc1.42E01E, mp4a.40.2"'),
  };
  // WebGL draws where nothing renders on a GPU: the engine is told no render device there.
  const gl = document.createElement('canvas').getContext('webgl');
  if (gl) {
    gl.clearColor(0, 1, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    const pixel = new Uint8Array(4);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    found.webgl = Array.from(pixel);
  } else {
    found.webgl = 'none';
  }
  // Missing features are missing cleanly: no half-made object a page would trip over.
  found.missing = {
    RTCPeerConnection: typeof window.RTCPeerConnection,
    PublicKeyCredential: typeof window.PublicKeyCredential,
  };
  return found;
}
probe().then(found => report('probe', found), e => report('probe', 'failed: ' + e.name + ': ' + e.message));
</script>
"""


class WebPlatformTest(base.TwoOriginsTest):

    def start(self, url, title):
        h = base.Host(url, title)
        self.hosts.append(h)
        return h

    def test_storage_and_the_private_file_system_survive_a_restart(self):
        self.app.pages["/probe.html"] = base.page(PROBE_JS)
        h = self.start(self.app.origin + "/probe.html", "platform")
        first = self.reports.take("probe", alive=lambda: h.proc.poll() is None)
        self.assertEqual(first, {
            "storage": "object", "estimate": True, "persist": "boolean", "persisted": "boolean",
            "before": "", "after": "kept \u2713",
            "plays": {"webm": "probably", "mp4": H264_AAC},
            "webgl": [0, 255, 0, 255],
            "missing": {"RTCPeerConnection": "undefined", "PublicKeyCredential": "undefined"},
        })
        h.wait_line("ready")
        h.stop()

        h = self.start(self.app.origin + "/probe.html", "platform-again")
        again = self.reports.take("probe", alive=lambda: h.proc.poll() is None)
        self.assertEqual(again["before"], "kept \u2713")


if __name__ == "__main__":
    e2e_env.run_suite(__doc__)
