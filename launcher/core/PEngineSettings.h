#pragma once
#include <cstdint>

// The engine's setting values with their start values; each process state
// holds its own (LauncherContext::settings). Users read and write the fields
// directly. Switches are integers used as booleans.
struct EngineSettings {
    float TempValue = 1.0f; // scratch value: SetTemp/GetTemp, the chase camera
    int32_t ScreenWidth = 640;
    int32_t ScreenHeight = 480;
    int32_t ColourDepth = 16; // screen depth in bits per pixel
    int32_t TextureLod = -1;  // level of detail for every texture loaded; -1 leaves it
    int32_t BloomEnabled = 1;
    int32_t LensFlareEnabled = 1;
    int32_t SmokeEnabled = 1;
    int32_t RateBase = 25; // spark count
    int32_t WeatherEnabled = 1;
    int32_t MotionBlurEnabled = 1;
    int32_t LaunchFullscreen = 0; // set by the launcher's start-mode buttons
    int32_t ViewDistance = 200;   // far plane of the chase camera, detail limit of the level tree
    float SoundVolume = 0.5f;
    float MusicVolume = 0.5f;
    float Brightness = 0.5f; // other than 0 also switches the level's ground plane on
    float Mouse = 0.0f;
    int32_t Difficulty = 0;
    int32_t Sound3DQuality = 8; // 16 selects the full 3D algorithm for new 3D sounds
    float DamageFactor = 1.0f;  // multiplies damage reported to enemies
    int32_t QuadtreeEnabled = 0;
    int32_t StaticBatchingEnabled = 0;
    int32_t DemoEnabled = 0;
};
