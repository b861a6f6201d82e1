#include <glib.h>

#include <stdexcept>
#include <string>

#include "platform/glib_ptr.hpp"
#include "platform/loop.hpp"

namespace quorvel {

namespace {

struct Job {
    std::function<void()> work;
    std::function<void()> done;
    GMainContext* context;
};

gboolean runOnce(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteFn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void invokeOn(GMainContext* context, std::function<void()> fn) {
    g_autoptr(GSource) source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source owns the function from here: deleteFn runs when it is destroyed.
    g_source_set_callback(source, runOnce, new std::function<void()>(std::move(fn)), deleteFn);
    g_source_attach(source, context);
}

class GlibLoop final : public MainLoop {
public:
    GlibLoop() : context_(g_main_context_ref_thread_default()) {
        g_autoptr(GError) error = nullptr;
        // Four workers: file I/O is the only blocking work, and the machine is small.
        pool_ = g_thread_pool_new(&GlibLoop::work, nullptr, 4, FALSE, &error);
        if (!pool_) {
            std::string message = error ? error->message : "thread pool";
            throw std::runtime_error("cannot start worker threads: " + message);
        }
    }
    ~GlibLoop() override {
        // Lets queued work finish; their completions are then dropped with the context, which
        // goes after this body.
        g_thread_pool_free(pool_, FALSE, TRUE);
    }

    void post(std::function<void()> fn) override { invokeOn(context_.get(), std::move(fn)); }

    void runBlocking(std::function<void()> work, std::function<void()> done) override {
        auto* job = new Job{std::move(work), std::move(done), context_.get()};
        g_thread_pool_push(pool_, job, nullptr);
    }

    void run() override {
        mainLoop_.reset(g_main_loop_new(context_.get(), FALSE));
        g_main_loop_run(mainLoop_.get());
        mainLoop_.reset();
    }

    void quit() override {
        if (mainLoop_) g_main_loop_quit(mainLoop_.get());
    }

private:
    static void work(gpointer data, gpointer) {
        auto* job = static_cast<Job*>(data);
        job->work();
        invokeOn(job->context, std::move(job->done));
        delete job;
    }

    GlibPtr<GMainContext, g_main_context_unref> context_;
    GThreadPool* pool_ = nullptr;                     // freed by the destructor, which waits for its workers
    GlibPtr<GMainLoop, g_main_loop_unref> mainLoop_;  // while run() runs
};

}  // namespace

std::unique_ptr<Loop> makeGlibLoop() { return std::make_unique<GlibLoop>(); }

std::unique_ptr<MainLoop> makeMainLoop() { return std::make_unique<GlibLoop>(); }

}  // namespace quorvel
