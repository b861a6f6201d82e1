// The pages of the page-cost comparison (run_e2e.py, "What a page costs"): they need no
// desktop API, so the same page runs in every program. Reports the load to the runner, then
// asks it when to play the animations (on the page that has them), plays them one after the
// other and reports when they are over.
"use strict";

function report(kind, value) {
    return fetch("/" + kind, { method: "POST", body: JSON.stringify(value || {}) });
}

function transitionEnd(element) {
    return new Promise((resolve) => element.addEventListener("transitionend", resolve, { once: true }));
}

function pause(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// A dimmed backdrop fading in over the page, a panel sliding in from the side, a toast sliding
// up and away: what a web application shows over its page at every dialog, edit and message.
async function animate() {
    const backdrop = document.getElementById("backdrop");
    const panel = document.getElementById("panel");
    const toast = document.getElementById("toast");
    backdrop.classList.add("shown");
    await transitionEnd(backdrop);
    panel.classList.add("shown");
    await transitionEnd(panel);
    panel.classList.remove("shown");
    backdrop.classList.remove("shown");
    await transitionEnd(panel);
    toast.classList.add("shown");
    await transitionEnd(toast);
    await pause(1500);
    toast.classList.remove("shown");
    await transitionEnd(toast);
}

window.addEventListener("load", async () => {
    await report("ready");
    if (!document.getElementById("backdrop")) return;
    const answer = await (await fetch("/go")).json();
    if (!answer.animate) return;
    await animate();
    await report("animated");
});
