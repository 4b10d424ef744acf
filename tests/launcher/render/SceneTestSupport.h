#pragma once
// Small scenes of game objects for the queue, ring, quadtree and frame tests:
// meshes of n vertices in a triangle fan, sprites and lights, owned by the
// scene and destroyed children first.
#include "PGameObject.h"
#include "PRenderObject.h"
#include "PSprite.h"

#include <memory>
#include <string>
#include <vector>

struct TestScene {
    // The renderer the scene's meshes are drawn with (whose cache a copy of a
    // static mesh takes its buffers from); none when null.
    PRender* render = nullptr;

    ~TestScene()
    {
        while (!objects.empty())
            objects.pop_back();
    }

    // A game object, a child of parent when one is given.
    CPGameObject* Add(const std::string& name, CPGameObject* parent = nullptr)
    {
        objects.push_back(std::make_unique<CPGameObject>(ProcessContext().objects, name));
        CPGameObject* o = objects.back().get();
        if (parent)
            parent->AddChild(o);
        return o;
    }

    // Gives the object a mesh of n vertices along x (triangles 0 i i+1) with
    // the material; world vertices are sized as the loader sizes them.
    static CPRenderObject* GiveMesh(CPGameObject* o, int n, const CPObjectRef& material,
                                    bool isStatic = false, PRender* render = nullptr)
    {
        auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), o, render);
        CPRenderObject* ro = mesh.get();
        for (int i = 0; i < n; ++i) {
            MeshVertex v;
            v.x = static_cast<float>(i);
            v.y = static_cast<float>(i % 2);
            v.nz = 1.0f;
            v.diffuse = 0xFF000000u | static_cast<uint32_t>(i);
            ro->GetVertexList().push_back(v);
        }
        for (int i = 1; i + 1 < n; ++i)
            ro->GetIndexList().insert(ro->GetIndexList().end(),
                                      {0, static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1)});
        ro->GetSourceVertexList() = ro->GetVertexList();
        ro->SetMaterial(material);
        ro->SetStatic(isStatic);
        o->SetRenderObject(std::move(mesh), kRenderMesh);
        o->UpdateTransform();
        return ro;
    }

    CPGameObject* Mesh(const std::string& name, int n, const CPObjectRef& material,
                       CPGameObject* parent = nullptr, bool isStatic = false)
    {
        CPGameObject* o = Add(name, parent);
        GiveMesh(o, n, material, isStatic, render);
        return o;
    }

    CPGameObject* Light(const std::string& name, float x)
    {
        CPGameObject* o = Add(name);
        auto light = std::make_unique<CPLight>(ProcessContext().objects);
        light->SetOwner(o);
        light->record.Type = D3DLIGHT_POINT;
        o->SetRenderObject(std::move(light), kRenderLight);
        o->SetPosition({x, 0, 0});
        o->UpdateTransform();
        return o;
    }

    CPGameObject* Sprite(const std::string& name, const CPObjectRef& material, float x)
    {
        CPGameObject* o = Add(name);
        auto sprite = std::make_unique<CPSprite>(0.5f, ProcessContext(), ProcessContext());
        sprite->SetOwner(o);
        sprite->SetMaterial(material);
        o->SetRenderObject(std::move(sprite), kRenderSprite);
        o->SetPosition({x, 0, 0});
        o->UpdateTransform();
        return o;
    }

    static CPRenderObject* MeshOf(CPGameObject* o)
    {
        return dynamic_cast<CPRenderObject*>(o->GetRenderObject());
    }

    std::vector<std::unique_ptr<CPGameObject>> objects;
};
