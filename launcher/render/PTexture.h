#pragma once
// Textures loaded by description: a file name under "Data\Textures" followed
// by options separated by commas, "nomip" (one level) and "cube" (a cube
// texture), exact text. A texture block is the ordered textures of a material.
#include "PObject.h"
#include "d3dx9.h"

#include <cstdint>
#include <string>
#include <vector>

class CPTextureManager;

class CPTexture : public CPObject {
  public:
    // A texture of the manager (its state and device), which it leaves when
    // it goes.
    explicit CPTexture(CPTextureManager& manager);
    // A texture named exactly "VIDEO" belongs to the first film player: only
    // its name goes, the device texture and its manager entry stay.
    ~CPTexture() override;
    size_t GetObjectSize() const override { return sizeof(CPTexture); }
    std::string GetTypeName() const override { return "CPTexture - " + name; }

    // False when no file could be read, or (reported) when it does not decode.
    bool Load(const std::string& description);

    IDirect3DTexture9* texture = nullptr;
    IDirect3DCubeTexture9* cubeTexture = nullptr;
    std::string name;
    bool isCube = false;
    int32_t width = 0;
    int32_t height = 0;

  private:
    CPTextureManager* manager_;
};

class CPTextureBlock : public CPObject {
  public:
    // Holds a reference to each texture, in order; leaves the manager when it
    // goes.
    CPTextureBlock(CPTextureManager& manager, const std::vector<CPTexture*>& textures);
    ~CPTextureBlock() override;
    size_t GetObjectSize() const override { return sizeof(CPTextureBlock); }
    std::string GetTypeName() const override { return "CPTextureBlock"; }

    int32_t GetCount() const { return static_cast<int32_t>(textures_.size()); }
    CPTexture* GetTexture(int32_t i) const { return textures_[static_cast<size_t>(i)]; }
    const std::vector<CPTexture*>& Textures() const { return textures_; }

  private:
    CPTextureManager* manager_;
    std::vector<CPTexture*> textures_;
};
