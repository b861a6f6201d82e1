/*
 * Checks how a download gets its file name, where it is written while it runs and where it ends
 * up. The first tests call the name and path helpers directly, one of them on real files in a
 * temporary directory. The later ones hand a fake transfer to a DownloadManager and fire the
 * transfer's events as an engine would: destinationNeeded first, then the loop runs until idle,
 * and only then is the destination read and the file written by hand. After that the transfer
 * finishes, fails or is cancelled, and the recorded change notices are compared with what lies on
 * disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_web_view_engine.hpp"
#include "platform/manual_loop.hpp"
#include "platform/scripted_services.hpp"
#include "platform/utf8.hpp"
#include "temporary_folder.hpp"
#include "webview/download_files.hpp"
#include "webview/download_manager.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using webview::DownloadItem;

struct Folder {
    TemporaryFolder made{"quorvel-downloads"};
    fs::path path;
    Folder() { path = made.path; }
    std::string put(const std::string& name, const std::string& content) const {
        // The stream is a temporary object, so the file is flushed and closed when this statement
        // ends, before the path is returned.
        std::ofstream((path / name).string(), std::ios::binary) << content;
        return (path / name).string();
    }
    std::string read(const std::string& name) const {
        std::ostringstream text;
        // A file that cannot be opened gives an empty string rather than an error, so callers
        // compare with non-empty content.
        text << std::ifstream((path / name).string(), std::ios::binary).rdbuf();
        return text.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so sorting is what lets tests compare the
        // whole list.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(DownloadFiles, SuggestedNamesBecomePlainFileNames) {
    // The control-character case is split into two literals because a hex escape takes in the hex
    // digits that follow it, and the c of "c.txt" is one. In the last case 300 letters plus ".csv"
    // come out as 200 letters, so the cut takes the extension too.
    const std::pair<std::string, std::string> cases[] = {
        {"data.csv", "data.csv"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\me\\report.pdf", "report.pdf"},
        {"..", "download"},
        {"", "download"},
        {".hidden", "hidden"},
        {"  spaced  ", "spaced"},
        {std::string("a\nb\x01\x7f"
                     "c.txt"),
         "abc.txt"},
        {"dir/", "download"},
        {std::string(300, 'x') + ".csv", std::string(200, 'x')},
    };
    for (const auto& [suggested, expected] : cases) {
        EXPECT_EQ(webview::safeDownloadName(suggested), expected) << suggested;
    }
    // A long name is cut between characters, never inside one.
    const std::string cut = webview::safeDownloadName(std::string(199, 'x') + "\xC3\xA9\xC3\xA9");
    // The 199 letters and the first byte of the two-byte character make 200 bytes, so a plain cut
    // at 200 would leave half a character.
    EXPECT_TRUE(isUtf8(cut)) << cut;
}

TEST(DownloadFiles, NumberedNamesKeepTheExtension) {
    // The number goes before the last dot only, and 0 leaves the name as it is. A dot at the very
    // start begins no extension, so ".bashrc" gets its number at the end.
    const std::tuple<std::string, int, std::string> cases[] = {
        {"data.csv", 0, "data.csv"}, {"data.csv", 1, "data (1).csv"}, {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"README", 3, "README (3)"}, {".bashrc", 1, ".bashrc (1)"},
    };
    for (const auto& [name, n, expected] : cases) EXPECT_EQ(webview::numberedName(name, n), expected);
}

TEST(DownloadFiles, AFinishedDownloadNeverReplacesAFile) {
    Folder f;
    f.put("data.csv", "yesterday");
    f.put("data (1).csv", "the day before");
    // Both rounds ask for "data.csv". The first finds the plain name and number 1 taken and lands
    // on 2; the second then lands on 3.
    for (const char* content : {"today", "tomorrow"}) {
        const std::string temporary = webview::temporaryDownloadPath(f.path.string(), "data.csv");
        EXPECT_FALSE(fs::exists(temporary));
        std::ofstream(temporary) << content;
        webview::moveIntoPlace(temporary, f.path.string(), "data.csv");
    }
    EXPECT_EQ(f.read("data.csv"), "yesterday");
    EXPECT_EQ(f.read("data (1).csv"), "the day before");
    EXPECT_EQ(f.read("data (2).csv"), "today");
    EXPECT_EQ(f.read("data (3).csv"), "tomorrow");
    EXPECT_EQ(f.names().size(), 4u) << "no temporary file is left";
}

// Plays the user in the save dialog. One answer is used up per call, and front() on an empty deque
// is undefined, so a test must queue an answer for each dialog it expects; nullopt means the user
// refused.
struct SaveAnswers final : SaveDialog {
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> offered;
    Task<std::optional<std::string>> chooseSaveLocation(std::string name, NativeView) override {
        offered.push_back(name);
        auto a = answers.front();
        answers.pop_front();
        co_return a;
    }
};

// Member order matters: the manager is built from the folder's path and the dialog's address, and
// the subscription writes into seen, so each comes after what it uses and is destroyed before it.
struct Downloads {
    ManualLoop loop;
    Folder folder;
    SaveAnswers dialog;
    webview::DownloadManager manager{folder.path.string(), &dialog};
    std::vector<std::pair<DownloadItem, bool>> seen;
    Subscription watch = manager.onChanged([this](const DownloadItem& i, bool gone) { seen.emplace_back(i, gone); });

    std::shared_ptr<FakeTransfer> start(bool choose = false) {
        auto t = std::make_shared<FakeTransfer>();
        t->choose = choose;
        manager.take(t);
        return t;
    }
    // Needs at least one recorded change, since back() on an empty vector is undefined.
    const DownloadItem& last() const { return seen.back().first; }
};

TEST(DownloadManager, ADownloadArrivesUnderATemporaryNameAndLandsBesideTheOldFile) {
    Downloads d;
    d.folder.put("export.csv", "old");
    auto t = d.start();
    // The "../" must not lead out of the folder, which the parent path check below confirms.
    t->events.destinationNeeded("../export.csv");
    d.loop.runUntilIdle();
    ASSERT_FALSE(t->destination.empty());
    EXPECT_EQ(fs::path(t->destination).parent_path(), d.folder.path);
    EXPECT_NE(fs::path(t->destination).filename(), "export.csv");
    EXPECT_EQ(d.last().state, DownloadItem::State::Running);

    t->events.progress(0.5);
    EXPECT_EQ(d.last().progress, 0.5);
    std::ofstream(t->destination) << "new";
    t->events.finished();
    EXPECT_EQ(d.last().state, DownloadItem::State::Finished);
    EXPECT_EQ(d.last().name, "export (1).csv");
    EXPECT_EQ(d.last().path, (d.folder.path / "export (1).csv").string());
    EXPECT_EQ(d.folder.read("export.csv"), "old");
    EXPECT_EQ(d.folder.read("export (1).csv"), "new");
    EXPECT_EQ(d.folder.names().size(), 2u);
}

TEST(DownloadManager, AFailedOrCancelledDownloadRemovesOnlyItsOwnFile) {
    for (bool cancelled : {false, true}) {
        Downloads d;
        d.folder.put("export.csv", "old");
        auto t = d.start();
        t->events.destinationNeeded("export.csv");
        d.loop.runUntilIdle();
        // Leaves a partial file on disk, so that the check of the folder's names proves it was
        // removed.
        std::ofstream(t->destination) << "half";
        if (cancelled) {
            d.manager.cancel(d.last().id);
            EXPECT_EQ(t->cancels, 1);
        } else {
            t->events.failed("connection lost");
        }
        // The engine reports the cancel as a failure of its own; the download stays cancelled.
        EXPECT_EQ(d.last().state, cancelled ? DownloadItem::State::Cancelled : DownloadItem::State::Failed);
        EXPECT_EQ(d.folder.names(), std::vector<std::string>{"export.csv"});
        EXPECT_EQ(d.folder.read("export.csv"), "old");
        d.manager.dismiss(d.last().id);
        // Dismissing sends one last notice with the gone flag set, and it still carries the item,
        // whose id the manager then no longer finds.
        EXPECT_TRUE(d.seen.back().second);
        EXPECT_EQ(d.manager.find(d.seen.back().first.id), nullptr);
    }
}

TEST(DownloadManager, SaveAsGoesWhereTheUserChoseOrNowhere) {
    Downloads d;
    Folder elsewhere;
    elsewhere.put("picture.png", "old");
    // The first dialog picks a file that already exists, the second is refused.
    d.dialog.answers = {(elsewhere.path / "picture.png").string(), std::nullopt};

    auto chosen = d.start(/*choose=*/true);
    chosen->events.destinationNeeded("picture.png");
    d.loop.runUntilIdle();
    EXPECT_EQ(d.dialog.offered, std::vector<std::string>{"picture.png"});
    EXPECT_EQ(fs::path(chosen->destination).parent_path(), elsewhere.path);
    std::ofstream(chosen->destination) << "new";
    chosen->events.finished();
    EXPECT_EQ(elsewhere.read("picture.png"), "new") << "the user agreed to replace it";
    EXPECT_EQ(elsewhere.names().size(), 1u);

    auto refused = d.start(/*choose=*/true);
    refused->events.destinationNeeded("other.png");
    d.loop.runUntilIdle();
    EXPECT_EQ(refused->cancels, 1);
    EXPECT_TRUE(refused->destination.empty());
    EXPECT_TRUE(d.seen.back().second) << "a refused save is forgotten";
    EXPECT_TRUE(d.folder.names().empty());
}

}  // namespace
}  // namespace quorvel::testing
