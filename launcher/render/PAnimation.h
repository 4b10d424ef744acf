#pragma once
// Vertex animations: a sequence of whole meshes shown one after another at a
// fixed frame time, stored inside animated-mesh files right after the node
// that plays them, and the manager that loads each once and shares it by name.
#include "PBoundingBox.h"
#include "PMeshVertex.h"
#include "PObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPAnimationManager;
class CPResourceFile;
struct VertexAnimationRecord;

class CPAnimation : public CPObject {
  public:
    struct Frame {
        std::vector<MeshVertex> vertices;
        std::vector<uint16_t> indices; // a triangle list over the frame's vertices
        int32_t number = 0;            // position in the sequence, from 0
    };

    // One unit of the stored frame duration, in seconds.
    static constexpr float kTimeUnit = 1.0f / 2400.0f;

    // An animation of the state whose records these are. Files itself in the
    // manager under its name (replacing what the name held), when there is a
    // manager.
    CPAnimation(ObjectRecords& records, std::string name, CPAnimationManager* manager);
    // Leaves the manager's entry when it still names this animation.
    ~CPAnimation() override;

    size_t GetObjectSize() const override { return sizeof(CPAnimation); }
    std::string GetTypeName() const override { return "CPAnimation"; }

    // Takes the frames of a vertex animation read from its file
    // (ReadVertexAnimation, PMeshFile.h): the frame duration is stored in
    // 1/2400 s, and every vertex takes the given colour (the description
    // loader's vertex colour). Once loaded, a later call keeps the frames it
    // has.
    void Load(VertexAnimationRecord&& record, uint32_t colour);
    // Reads the animation at the reader's position and takes it as above.
    // Damaged data (a count beyond the bytes left, a frame whose geometry is
    // unusable) is refused before anything is changed: false, the reader
    // where it was, the animation as it was.
    bool Load(CPResourceFile& reader, uint32_t colour);

    const std::string& GetName() const { return name_; }
    bool IsLoaded() const { return loaded_; }
    float GetLength() const { return length_; }
    int32_t GetFrameCount() const { return frameCount_; }
    float GetFrameTime() const { return frameTime_; }
    const std::vector<Frame>& GetFrames() const { return frames_; }
    const CPBoundingBox& GetBounds() const { return bounds_; }
    // Whether the frames can be played: frames, a positive frame time and a
    // positive length.
    bool IsPlayable() const { return frameCount_ > 0 && frameTime_ > 0.0f && length_ > 0.0f; }

  private:
    std::string name_;
    CPAnimationManager* manager_;
    bool loaded_ = false;
    float length_ = 0.0f;
    int32_t frameCount_ = 0;
    float frameTime_ = 0.0f;
    std::vector<Frame> frames_;
    CPBoundingBox bounds_;
};

// Loads every vertex animation once and shares it by its exact name. The map
// holds plain pointers; the manager deletes the animations it made when it
// goes.
class CPAnimationManager {
  public:
    // Its animations live in the state whose records these are.
    explicit CPAnimationManager(ObjectRecords& records) : records_(records) {}
    ~CPAnimationManager();
    CPAnimationManager(const CPAnimationManager&) = delete;
    CPAnimationManager& operator=(const CPAnimationManager&) = delete;

    // The animation filed under name (made when absent), given the frames
    // read from its file and the colour of their vertices: a new animation
    // takes them, a loaded one keeps its own.
    CPObjectRef GetAnimation(const std::string& name, VertexAnimationRecord&& record, uint32_t colour);
    // The same with the frames read from the reader. Empty when the data is
    // damaged; the reader is then left where it was.
    CPObjectRef GetAnimation(const std::string& name, CPResourceFile& reader, uint32_t colour);

    // The animation filed under name, or null. Animations file and unfile
    // themselves.
    CPAnimation* Find(const std::string& name) const;
    void File(const std::string& name, CPAnimation* animation) { animations_[name] = animation; }
    void Remove(const std::string& name, const CPAnimation* animation);
    size_t Size() const { return animations_.size(); }

  private:
    ObjectRecords& records_;
    std::unordered_map<std::string, CPAnimation*> animations_;
    std::vector<std::unique_ptr<CPAnimation>> made_;
};
