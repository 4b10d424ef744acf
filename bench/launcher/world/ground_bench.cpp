// The ground under six resting boxes on a 50,000-triangle road, two 1/60 s
// steps a frame: our physics world, whose ground asks the terrain grid for
// the triangles near each body, against the physics library's own triangle-
// mesh shape over the same triangles with the same boxes.
#include "PGameObject.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PPhysicWorld.h"
#include "ne_bullet.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Road generates the vertices and int indices, and each ground builds its own copy. OurGround
// copies the indices to 16-bit and hands them to a CPPhysicWorld's terrain grid. LibraryGround
// wraps the same arrays in a btTriangleIndexVertexArray and a btBvhTriangleMeshShape inside a
// plain btDiscreteDynamicsWorld. Both grounds place kBoxes boxes at the same spots with mass 10
// and run 60 warm-up frames, so each benchmark times a settled frame. Each benchmark builds its
// ground on entry and tears it down on return.
constexpr int kBoxes = 6;

struct Road {
    Road()
    {
        // 125 x 200 quads of 2 x 2 units: 50,000 triangles, gently waved.
        const int nx = 125, ny = 200;
        for (int y = 0; y <= ny; ++y)
            for (int x = 0; x <= nx; ++x)
                vertices.insert(vertices.end(), {2.0f * x, 2.0f * y, 0.05f * ((x + y) % 5)});
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // a, b, c and d are a quad's corners: (x, y), (x + 1, y), (x, y + 1) and (x + 1, y
                // + 1).
                const int a = y * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = a + nx + 2;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
    }
    // Boxes stand 8 units apart along x; box 5 sits at x = 50.
    static float BoxX(int i) { return 10.0f + 8.0f * i; }
    static constexpr float kBoxY = 200.0f;
    std::vector<float> vertices;
    std::vector<int> indices;
};

struct OurGround {
    OurGround()
    {
        world = std::make_unique<CPPhysicWorld>(ProcessContext(), ne_bullet::Kit());
        // BuildTerrainGrid takes 16-bit indices; the largest, 25,325, fits.
        std::vector<uint16_t> idx(road.indices.begin(), road.indices.end());
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        world->BuildTerrainGrid(road.vertices.data(), road.vertices.size() / 3, 12, idx.data(), idx.size(),
                                identity);
        world->CreateSimulator();
        ProcessContext().objects.massScale = 1;
        for (int i = 0; i < kBoxes; ++i) {
            auto box = std::make_unique<CPGameObject>(ProcessContext().objects, "box" + std::to_string(i));
            box->GetPositionRef() = {Road::BoxX(i), Road::kBoxY, 1.5f};
            auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, box.get());
            data->SetBoxInertia(2, 1, 4, 10);
            data->AddBox({}, {0, 0, 0, 1}, 2, 1, 4, 10);
            box->SetPhysicData(std::move(data));
            world->AddObject(box.get(), true, 1);
            boxes.push_back(std::move(box));
        }
        ProcessContext().clocks.frameTime = 1.0f / 30;
        for (int i = 0; i < 60; ++i)
            Frame();
    }
    void Frame()
    {
        ++ProcessContext().clocks.frameCounter;
        world->Update();
    }
    Road road;
    std::unique_ptr<CPPhysicWorld> world;
    std::vector<std::unique_ptr<CPGameObject>> boxes;
};

struct LibraryGround {
    LibraryGround()
        : mesh(static_cast<int>(road.indices.size() / 3), road.indices.data(), 3 * sizeof(int),
               static_cast<int>(road.vertices.size() / 3), road.vertices.data(), 3 * sizeof(float)),
          shape(&mesh, true), boxShape(btVector3(1.0f, 0.5f, 2.0f))
    {
        world.setGravity(btVector3(0, 0, -9.8f));
        ground.setCollisionShape(&shape);
        ground.setFriction(0.2f);
        world.addCollisionObject(&ground);
        btVector3 inertia;
        // Inertia for mass 10, the mass each body below is given.
        boxShape.calculateLocalInertia(10, inertia);
        for (int i = 0; i < kBoxes; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(10, nullptr, &boxShape, inertia);
            info.m_startWorldTransform.setOrigin(btVector3(Road::BoxX(i), Road::kBoxY, 1.5f));
            info.m_friction = 0.2f;
            // The damping values come from ne_bullet, so these boxes damp as the kit's bodies do.
            info.m_linearDamping = ne_bullet::kLinearDamping;
            info.m_angularDamping = ne_bullet::kAngularDamping;
            auto body = std::make_unique<btRigidBody>(info);
            // DISABLE_DEACTIVATION keeps the resting boxes awake, so Bullet never puts them to
            // sleep and skips them.
            body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(body.get());
            boxes.push_back(std::move(body));
        }
        for (int i = 0; i < 60; ++i)
            Frame();
    }
    // Members die in reverse order, with boxes and ground going before world, so they are taken
    // out of the world here first.
    ~LibraryGround()
    {
        for (auto& b : boxes)
            world.removeRigidBody(b.get());
        world.removeCollisionObject(&ground);
    }
    // A 1/30 s step with at most two substeps of 1/60 s gives two fixed steps a frame.
    void Frame() { world.stepSimulation(1.0f / 30, 2, 1.0f / 60); }

    Road road;
    btTriangleIndexVertexArray mesh;
    btBvhTriangleMeshShape shape;
    btBoxShape boxShape;
    btDefaultCollisionConfiguration config;
    // Declared before world, which takes the addresses of the dispatcher, broadphase, solver and
    // config when it is constructed.
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btCollisionObject ground;
    std::vector<std::unique_ptr<btRigidBody>> boxes;
};

void BM_GroundThroughTheTerrainGrid(benchmark::State& state)
{
    OurGround ours;
    for (auto _ : state)
        ours.Frame();
}
BENCHMARK(BM_GroundThroughTheTerrainGrid)->Unit(benchmark::kMicrosecond);

void BM_GroundAsTheLibrarysTriangleMesh(benchmark::State& state)
{
    LibraryGround library;
    for (auto _ : state)
        library.Frame();
}
BENCHMARK(BM_GroundAsTheLibrarysTriangleMesh)->Unit(benchmark::kMicrosecond);

} // namespace
