#pragma once
// A level's path: a chain of cubic Bezier segments read from the level file,
// laid out as a ring of short straight nodes every 10.5 units of path
// distance. Lap tracking, track hints, resets and the computer drivers all
// work on the nodes.
#include "PGameObject.h"
#include "PPathRecord.h"
#include "PVector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPPhysicWorld;
struct CoreParts;
struct RenderParts;
class PMaterialManager;
class CPRenderObject;
class CPResourceFile;

class CPLine {
  public:
    virtual ~CPLine() = default;
    virtual const char* GetName() const { return "CPLine"; }

    bool flag = false;
    Vector3 A;
    Vector3 B;
    float boxMin[2] = {0, 0};
    float boxMax[2] = {0, 0};
    Vector3 centre;
    float heading = 0;
    float a = 0, b = 0, c = 0; // a x + b y + c = 0, normalised
    CPLine* prev = nullptr;
    CPLine* next = nullptr;
};

// position.x + r >= point.x, position.x - r <= point.x, and the same in y.
bool IsWithinSquare(const Vector3& position, float r, const Vector3& point);

// A game object named "CPSpline" that is never activated or copied.
class CPSpline : public CPGameObject {
  public:
    // A path whose nodes would pass this count is refused.
    static constexpr int32_t kMaxNodes = 100000;
    static constexpr float kNodeSpacing = 10.5f;
    // A path shorter than this (a thousandth of a node) is refused: its
    // distances round away to nothing.
    static constexpr float kMinLength = kNodeSpacing / 1000.0f;

    // A path of the state whose records these are.
    explicit CPSpline(ObjectRecords& records) : CPGameObject(records, "CPSpline") {}

    const std::string& GetObjectName() const { return CPGameObject::GetName(); }
    std::string GetTypeName() const override { return "CPSpline"; }
    size_t GetObjectSize() const override { return sizeof(CPSpline); }
    void Activate(CoreParts&, int32_t) override {}
    void Deactivate() override {}
    void CopyFrom(CPObjectRef) override {}

    // Reads one path record at the file's position (ReadPathRecord) and
    // builds it. False, with nothing built, for a record that does not read
    // (the file's reader then stops) or that Build refuses.
    bool Read(CPResourceFile& file, CoreParts& core, const RenderParts& render,
              PMaterialManager* materials = nullptr);
    // Builds the node ring of a path record, its line mesh (a drawable of the
    // state of the parts) drawn in the test material of `materials` (none: no
    // material). False, with nothing built,
    // for a record of no segment or no completed node, one shorter than
    // kMinLength or one that would need more than kMaxNodes nodes.
    bool Build(const PathRecord& record, CoreParts& core, const RenderParts& render,
               PMaterialManager* materials = nullptr);
    // The path's own name from its record ("c_path", "left", "right", ...).
    const std::string& GetName() const { return name_; }

    // Sets the z of every node's centre, A and B to the terrain height of
    // `world` there; nothing without a world.
    void SnapNodesToTerrain(const CPPhysicWorld* world);

    // The node nearest to the position among those the two walkers from the
    // cursor reach within the square of half-size radius; the cursor and the
    // current node become it. With countBack > 0 the answer is for the node
    // that many places before it. radius receives the signed side distance of
    // the position from that node's line; the result is its heading. An empty
    // cursor answers 0 and changes nothing.
    float FindNodeAngle(const Vector3& position, float& radius, int32_t countBack, CPLine*& cursor,
                        int32_t unused = 0);
    // Squared 2D distance from the position to the node's centre, kept in best
    // when below it.
    static bool CheckNodeDistance(const Vector3& position, const CPLine* node, float& best);

    bool IsClosed() const { return closed_; }
    float GetTotalLength() const { return totalLength_; }
    const std::vector<BezierSegment>& GetSegments() const { return segments_; }
    // Every node built, in building order; the last one was never completed
    // and is not part of the ring.
    const std::vector<std::unique_ptr<CPLine>>& GetNodes() const { return nodes_; }
    CPLine* GetFirstNode() const { return firstNode_; }
    CPLine* GetCurrentNode() const { return currentNode_; }
    // The line mesh, drawn with material kind 10, "test.fx" and "error.tga":
    // three vertices (A, B, B) per completed node, opaque white.
    CPRenderObject* GetLineMesh() const;

  private:
    Vector3 PathPoint(float d, Vector3& previous) const;
    bool BuildNodes(CPRenderObject& mesh);

    std::vector<BezierSegment> segments_;
    bool closed_ = false;
    float totalLength_ = 0;
    std::string name_;
    CPLine* currentNode_ = nullptr;
    std::vector<std::unique_ptr<CPLine>> nodes_;
    CPLine* firstNode_ = nullptr;
};
