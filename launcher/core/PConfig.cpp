/*
 * Implements the settings store as 53 buckets of name and setting pairs, chosen by HashName, and
 * renders them as the text Save writes through CPFileWriter. The engine's fields enter as
 * IntSetting objects that point into EngineSettings, so Format shows the values as they stand when
 * it is called.
 */
#include "PConfig.h"

#include "PEngineSettings.h"
#include "PFileWriter.h"
#include "PResourceFile.h"

CPSetting::~CPSetting() = default;

std::string IntSetting::FormatValue() const
{
    return std::to_string(*value_);
}

CPConfig::CPConfig() : buckets_(kBucketCount) {}

CPConfig::~CPConfig() = default;

uint32_t CPConfig::HashName(std::string_view name)
{
    uint32_t h = 0;
    for (char c : name)
        h = 5u * h + static_cast<unsigned char>(c);
    return h;
}

void CPConfig::Add(const std::string& name, std::unique_ptr<CPSetting> setting)
{
    std::vector<Entry>& bucket = buckets_[HashName(name) % kBucketCount];
    for (Entry& e : bucket) {
        // The new setting takes the old one's place in the bucket, so the name keeps its position
        // in the saved text.
        if (e.first == name) {
            e.second = std::move(setting);
            return;
        }
    }
    bucket.emplace_back(name, std::move(setting));
}

const CPSetting* CPConfig::Find(const std::string& name) const
{
    for (const Entry& e : buckets_[HashName(name) % kBucketCount]) {
        if (e.first == name)
            return e.second.get();
    }
    return nullptr;
}

size_t CPConfig::Size() const
{
    size_t n = 0;
    for (const auto& bucket : buckets_)
        n += bucket.size();
    return n;
}

std::string CPConfig::Format() const
{
    std::string out;
    for (const auto& bucket : buckets_) {
        for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
            out += it->first;
            out += " = ";
            // A null setting still writes its line, with nothing after " = ".
            out += it->second ? it->second->FormatValue() : std::string();
            out += "\r\n";
        }
    }
    return out;
}

bool CPConfig::Save(const GameFiles& files, const std::string& path) const
{
    CPFileWriter writer(files, path, false);
    const std::string text = Format();
    writer.Write(text.data(), text.size());
    return writer.Save() == PD_S_OK;
}

void AddEngineSettings(CPConfig& config, const EngineSettings& s)
{
    // These pointers refer to the fields of s, so s must outlive config for Format to read them.
    const std::pair<const char*, const int32_t*> fields[] = {
        {"ScreenWidth", &s.ScreenWidth},      {"ScreenHeight", &s.ScreenHeight},
        {"ColourDepth", &s.ColourDepth},      {"Fullscreen", &s.LaunchFullscreen},
        {"MotionBlur", &s.MotionBlurEnabled}, {"Bloom", &s.BloomEnabled},
        {"LensFlare", &s.LensFlareEnabled},   {"Smoke", &s.SmokeEnabled},
        {"Weather", &s.WeatherEnabled},       {"TextureLod", &s.TextureLod},
    };
    for (const auto& [name, value] : fields)
        config.Add(name, std::make_unique<IntSetting>(value));
}

std::unique_ptr<CPConfig> MakeEngineConfig(EngineSettings& settings)
{
    auto config = std::make_unique<CPConfig>();
    AddEngineSettings(*config, settings);
    return config;
}
