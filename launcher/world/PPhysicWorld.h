#pragma once
// The physics world: the engine's physics task. It makes the simulator from
// the kit it was handed, gives game objects bodies and parks them again,
// answers the simulator's terrain queries from a grid of 4 x 4-unit cells over
// the level's terrain mesh (also a cheap height lookup for the paths), and
// reacts to impacts with dents, sparks and the "slam" sound.
#include "PKernel.h"
#include "PPhysicData.h"
#include "PVector.h"
#include "PWorldServices.h"
#include "ne_physics.h"
#include "ne_terrain.h"

class CPRenderObject;

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CPGameObject;
struct PParticleDesc;

struct TerrainCell {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const TerrainCell& o) const { return x == o.x && y == o.y; }
};

// Ground-plane tests (x and y only).
// g > 0: p lies strictly to the left of the directed line s -> e.
float PointSideOfLine(const D3DXVECTOR2& p, const D3DXVECTOR2& s, const D3DXVECTOR2& e);
// Inside or on the boundary, whatever the triangle's winding.
bool PointInTriangle(const D3DXVECTOR2& p, const D3DXVECTOR2& t1, const D3DXVECTOR2& t2,
                     const D3DXVECTOR2& t3);
// Segments that touch cross; parallel ones never do.
bool SegmentsCross(const D3DXVECTOR2& p1, const D3DXVECTOR2& p2, const D3DXVECTOR2& q1,
                   const D3DXVECTOR2& q2);
// The square [lo, hi] and the triangle share a point.
bool TriangleTouchesCell(const D3DXVECTOR2& lo, const D3DXVECTOR2& hi, const D3DXVECTOR2& v0,
                         const D3DXVECTOR2& v1, const D3DXVECTOR2& v2);

// A sound as the world and the cars use it.
class WorldSound {
  public:
    virtual ~WorldSound() = default;
    virtual bool IsPlaying() const = 0;
    // flags 1: looping.
    virtual void Play(int32_t start, int32_t flags) = 0;
    virtual void Reset() = 0;
    virtual void Stop() = 0;
    // Playback rate = sample rate * scale.
    virtual void SetFrequencyScale(float scale) = 0;
    // Volume 0..1; a sound that cannot change it ignores it.
    virtual void SetVolume(float) {}
};

// What the world reaches in other parts of the engine. Every hook may be
// empty: the world then skips that effect.
struct PhysicWorldHooks {
    // Dents a render object at a point, pushing towards a direction.
    std::function<void(CPObject* renderObject, const Vector3& point, const Vector3& direction, float amount)>
        deform;
    // Starts a particle emission.
    std::function<void(const PParticleDesc& desc)> spawn;
    // The velocity of the car an object carries (only asked when it has one);
    // by default the velocity of the car's last step.
    std::function<Vector3(CPGameObject* object)> carVelocity;
    // The car the current level follows; null without a level.
    std::function<CPGameObject*()> followedCar;
    // A sound by name; null when there is none. Without this hook and the
    // next, sounds come from the engine's sound manager.
    std::function<WorldSound*(const std::string& name)> findSound;
    // Loads a sound file for a car; null when it cannot.
    std::function<std::shared_ptr<WorldSound>(const std::string& file, int32_t mode, int32_t reload)>
        loadSound;
    // Sets a sprite's fade value (and clears its axis).
    std::function<void(CPObject* sprite, float fade)> spriteFade;
    // A debug line in world space.
    std::function<void(const Vector3& from, const Vector3& to, uint32_t colour)> drawLine;
    // A named command; without the hook it goes through the command dispatcher.
    std::function<void(const std::string& name, const std::string& command, const std::string& params)>
        sendCommand;
    // Where the ground's tables are published for the renderer (the
    // services' terrain); null: they are not published.
    TerrainTables* terrain = nullptr;
};

class CPPhysicWorld : public CPTask, public PhysicBodyHost {
  public:
    static constexpr int32_t kTaskPriority = 400;
    static constexpr float kInitialParkingDepth = -1000.0f;
    static constexpr float kParkingStep = 500.0f;
    static constexpr float kLowestParkingDepth = -100000.0f;
    static constexpr int32_t kEffectParticleBudget = 40;
    static constexpr float kCarCrashSparkInterval = 0.038f;

    // A body taken out of the world: it stays in the simulator, parked.
    struct ParkedBody {
        neRigidBody* rigid = nullptr;
        neAnimatedBody* animated = nullptr;
        int32_t state = 2;
    };

    // A grid of more cells than this, or whose filing would visit more cells
    // than kMaxCellVisits, is refused: the terrain stays as it was (without
    // one, queries are empty and heights 0).
    static constexpr int64_t kMaxCells = 16 * 1024 * 1024;
    static constexpr int64_t kMaxCellVisits = 8 * 1024 * 1024;
    static constexpr float kCellSize = 4.0f;

    // A world without a kit has terrain queries only: it makes no simulator.
    // A physics world of `services`: it steps by their frame time and reads
    // their settings; its cars take their game data, dispatcher and sounds.
    explicit CPPhysicWorld(const WorldServices& services, PhysicsKit kit = {}, PhysicWorldHooks hooks = {});
    ~CPPhysicWorld() override;

    // The task: resets the effect particle count, then advances the
    // simulator by the frame time.
    void Update() override;
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(CPPhysicWorld); }
    std::string GetTypeName() const override { return "CPPhysicWorld"; }

    // Makes the level's simulator: fixed sizes, gravity (0, 0, -9.8), two
    // materials, the collision and terrain callbacks. A simulator made
    // before is destroyed first, after every record forgot its bodies in it.
    // False without a kit or when the kit made none.
    bool CreateSimulator();
    neSimulator* GetSimulator() const { return simulator_.get(); }

    // Files a car's object in the object set (once) and marks its physics
    // data registered; objects without physics data are ignored.
    void AddCar(CPObjectRef object);
    // Keeps the level's ground mesh (counted; emptied when the mesh goes with
    // its level); a new simulator drops them.
    void AddStaticMesh(CPObjectRef renderObject);
    // Gives the object's physics data a body at the object's placement, then
    // sets the body's user data to the object.
    void AddObject(CPObjectRef object, bool registered, int32_t material);
    // Makes the body of a physics data. Out of capacity, the body (or a
    // geometry) is skipped.
    void AddBody(CPPhysicData& data, const Vector3& position, const D3DXQUATERNION& rotation, bool registered,
                 int32_t material);
    // Parks the body at the parking depth, deactivated, and forgets it in the
    // physics data; the depth then drops by 500 (back to -1000 below -100000).
    void RemoveBody(CPPhysicData& data) override;
    // A record going: its body is parked and its owner leaves the object set.
    void Forget(CPPhysicData& data) override;
    // Takes the object out of the object set, clears its registered flag,
    // turns its geometries to material 0 and deactivates its bodies.
    void RemoveObject(CPObjectRef object);

    // Makes the object a car of the level of `services`: a CPCar in its car
    // slot, set up, with the engine, skid and nitro sounds when it plays
    // sounds.
    void CreateCar(CPObjectRef object, bool sounds);
    // Hands the controls to the object's car; objects without one are ignored.
    void SetCarControls(CPObjectRef object, float throttle, float steering);

    // The simulator's collision callback.
    void OnCollision(const neCollisionInfo& info);
    // A burst of "iskra" particles, cut to the effect particle budget; the
    // normal is not used.
    void Sparks(const Vector3& position, const Vector3& normal, const Vector3& baseVelocity, int32_t count);

    int32_t GetEffectParticleCount() const { return effectParticles_; }
    void SetEffectParticleCount(int32_t count) { effectParticles_ = count; }
    float GetParkingDepth() const { return parkingDepth_; }
    const std::vector<ParkedBody>& GetParked() const { return parked_; }
    const std::vector<CPObjectRef>& GetObjectSet() const { return objects_; }
    const std::vector<CPObjectRef>& GetStaticMeshes() const { return staticMeshes_; }
    PhysicWorldHooks& GetHooks() { return hooks_; }
    const PhysicWorldHooks& GetHooks() const { return hooks_; }
    const WorldServices& Services() const { return services_; }

    // Builds the tables and the grid from a mesh: `vertexCount` vertices of
    // `stride` bytes whose first three floats are the position, a 16-bit index
    // list (a trailing partial triangle is dropped) and the holder's world
    // matrix (row vectors). Replaces any earlier terrain and publishes the
    // tables (where the hooks' terrain points). False when the mesh is refused: the terrain
    // built before, and the tables published from it, stay as they were.
    bool BuildTerrainGrid(const void* vertices, size_t vertexCount, size_t stride, const uint16_t* indices,
                          size_t indexCount, const D3DXMATRIX& world);

    // The same from the terrain's render object, placed by its holder's world
    // matrix (identity without a holder).
    bool BuildTerrainGrid(CPRenderObject* terrain);

    // The terrain triangles around a body's world box, into its ground list
    // (rewritten in place, never allocated); the tables and counts are handed
    // back as the simulator expects.
    void QueryTerrainTriangles(const neV3& minBound, const neV3& maxBound, PhysicGroundList& candidates,
                               const neTriangle*& triangles, const neV3*& vertices, int32_t& candidateCount,
                               int32_t& triangleCount) const;

    // The height of the terrain vertex nearest to the point among the
    // triangles of its cell (0 when none lies within 1000).
    float GetTerrainHeight(const Vector3& point) const;
    TerrainCell GetCell(const Vector3& point) const;

    const Vector3& GetOrigin() const { return terrain_.origin; }
    int32_t GetCellCountX() const { return terrain_.nx; }
    int32_t GetCellCountY() const { return terrain_.ny; }
    // The triangles filed in a cell, in index-list order.
    const int32_t* CellTriangles(int32_t x, int32_t y, int32_t& count) const;
    const std::vector<neV3>& GetVertexTable() const { return terrain_.vertices; }
    const std::vector<neTriangle>& GetTriangleTable() const { return terrain_.triangles; }

  private:
    // The grid and its tables, as swapped aside while a new grid is built.
    struct TerrainState {
        Vector3 origin;
        int32_t nx = 0;
        int32_t ny = 0;
        std::vector<neV3> vertices;
        std::vector<neTriangle> triangles;
        std::vector<uint32_t> cellStart;
        std::vector<int32_t> cellTriangles;
    };
    void SwapTerrain(TerrainState& other);
    void ClearTerrain();
    bool PlaceTerrainVertices(const void* vertexData, size_t vertexCount, size_t stride, const D3DXMATRIX& m);
    bool FileTerrainTriangles(const uint16_t* indices, size_t indexCount,
                              std::vector<std::pair<uint32_t, int32_t>>& filed);
    void GroupTrianglesByCell(const std::vector<std::pair<uint32_t, int32_t>>& filed);
    void DropSimulator();
    void Dent(CPGameObject* object, const Vector3& point, float amount) const;
    void PlaySlam() const;
    void TerrainQuery(const neV3& minBound, const neV3& maxBound, const int32_t*& candidates,
                      const neTriangle*& triangles, const neV3*& vertices, int32_t& candidateCount,
                      int32_t& triangleCount, neRigidBody* body);
    void PublishTerrain() const;
    // Takes the ground's tables out of where they were published, while they
    // are still this world's there.
    void WithdrawTerrain();
    size_t CellIndex(int32_t x, int32_t y) const { return static_cast<size_t>(y) * terrain_.nx + x; }

    // Cell c holds cellTriangles[cellStart[c] .. cellStart[c + 1]).
    TerrainState terrain_;

    WorldServices services_;
    PhysicsKit kit_;
    PhysicWorldHooks hooks_;
    std::unique_ptr<neSimulator> simulator_;
    std::vector<CPObjectRef> objects_;
    std::vector<CPObjectRef> staticMeshes_;
    std::vector<ParkedBody> parked_;
    float parkingDepth_ = kInitialParkingDepth;
    float carCrashTimer_ = 0.0f;
    int32_t frameMark_ = -1;
    int32_t effectParticles_ = 0;
    // The last named sound asked of the sound manager.
    std::unique_ptr<WorldSound> named_;
    // The candidates of a query that comes without a body.
    std::unique_ptr<PhysicGroundList> scratchGround_ = std::make_unique<PhysicGroundList>();
};
