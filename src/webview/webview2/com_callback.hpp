// WebView2 reports every completion and every event through a COM object of the caller's
// with one Invoke method. ComCallback is that object for a C++ function: reference counted,
// answering QueryInterface for IUnknown and its own interface, and calling the function.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace quorvel::webview::webview2 {

using Microsoft::WRL::ComPtr;

template <typename Interface, typename... Args>
class ComCallback final : public Interface {
public:
    ComCallback(const IID& iid, std::function<HRESULT(Args...)> fn) : iid_(iid), fn_(std::move(fn)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

private:
    ~ComCallback() = default;

    const IID& iid_;
    std::function<HRESULT(Args...)> fn_;
    std::atomic<ULONG> refs_{1};
};

// A new callback object; the ComPtr holds the one reference it starts with.
template <typename Interface, typename... Args, typename Fn>
ComPtr<Interface> callback(const IID& iid, Fn fn) {
    ComPtr<Interface> result;
    result.Attach(new ComCallback<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(fn))));
    return result;
}

}  // namespace quorvel::webview::webview2
