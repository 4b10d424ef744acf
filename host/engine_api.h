#pragma once
// libengine.so loaded with dlopen. Exports are resolved by name and called
// with doubles and strings; a text result is copied at once, before the next
// call can replace it.
#include <stdexcept>
#include <string>

class EngineApi {
  public:
    // Throws std::runtime_error when the library cannot be loaded.
    explicit EngineApi(const std::string& path);
    ~EngineApi();
    EngineApi(const EngineApi&) = delete;
    EngineApi& operator=(const EngineApi&) = delete;

    bool has(const char* name) const;

    template <class... A> double number(const char* name, A... args) const
    {
        return resolve<double, A...>(name)(args...);
    }

    template <class... A> std::string text(const char* name, A... args) const
    {
        const char* result = resolve<const char*, A...>(name)(args...);
        return result ? std::string(result) : std::string();
    }

  private:
    template <class R, class... A> auto resolve(const char* name) const
    {
        return reinterpret_cast<R (*)(A...)>(symbol(name));
    }
    // Throws std::runtime_error for a name the library does not export.
    void* symbol(const char* name) const;

    void* handle_ = nullptr;
};
