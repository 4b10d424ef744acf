#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct EngineSettings;
struct GameFiles;

// One named setting of the store: renders its current value as text.
class CPSetting {
  public:
    virtual ~CPSetting();
    virtual std::string FormatValue() const = 0;
};

// A setting that shows a 32-bit integer held elsewhere, in decimal.
class IntSetting : public CPSetting {
  public:
    explicit IntSetting(const int32_t* value) : value_(value) {}
    std::string FormatValue() const override;

  private:
    const int32_t* value_;
};

// The settings store: names settings and writes them to config.cfg, one
// "name = value" line each, ended by CR LF, no header, unscrambled.
//
// Entries are kept in a chained hash table with a fixed number of buckets.
// Saving visits the buckets in ascending order, where a name's bucket is
// HashName(name) mod kBucketCount, and within one bucket the entry added last
// comes first. The order of config.cfg depends on the names only, not on the
// order the settings were added, except for names that share a bucket.
class CPConfig {
  public:
    static constexpr size_t kBucketCount = 53;

    CPConfig();
    virtual ~CPConfig();

    // h = 5 * h + byte over the name's bytes, from h = 0, in 32-bit unsigned
    // arithmetic.
    static uint32_t HashName(std::string_view name);

    // Adds a setting, or replaces the setting of that name where it stands.
    void Add(const std::string& name, std::unique_ptr<CPSetting> setting);
    const CPSetting* Find(const std::string& name) const;
    size_t Size() const;

    // Writes every entry to the file at the path, replacing it. Lines of any
    // length are written whole. A file that cannot be written leaves the old
    // one as it was and gives false (callers may ignore it).
    bool Save(const GameFiles& files, const std::string& path) const;

    // The bytes Save writes.
    std::string Format() const;

  private:
    using Entry = std::pair<std::string, std::unique_ptr<CPSetting>>;
    std::vector<std::vector<Entry>> buckets_; // each bucket in insertion order
};

// Enters the settings that config.cfg carries, each rendering a field of
// `settings` in decimal: ScreenWidth, ScreenHeight, ColourDepth, Fullscreen
// (LaunchFullscreen), MotionBlur, Bloom, LensFlare, Smoke, Weather, TextureLod.
void AddEngineSettings(CPConfig& config, const EngineSettings& settings);

// A store holding the engine's settings over `settings`, which must outlive
// it, for its owner to file in the context (the program's start does so
// before the start window opens; the game runner before the engine starts).
std::unique_ptr<CPConfig> MakeEngineConfig(EngineSettings& settings);
