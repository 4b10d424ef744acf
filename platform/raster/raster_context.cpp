// The painter's OpenGL context (Mesa's software renderer, reached through
// EGL without a display), its back buffer and the pictures it gives.
#include "raster_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <mutex>

namespace raster {

namespace {

// The one context of the process, made at first use and kept.
struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string error;
};

Context MakeContext()
{
    Context made;
    // Mesa's renderer draws on the painter's own thread, unless the user
    // says otherwise: its worker threads, one per core by default, cost a
    // frame of this size more CPU time than they save, and every test
    // process that paints would start a set of its own.
    setenv("LP_NUM_THREADS", "0", 0);
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!platformDisplay) {
        made.error = "EGL has no platform displays";
        return made;
    }
    made.display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (made.display == EGL_NO_DISPLAY || !eglInitialize(made.display, &major, &minor)) {
        made.error = "no surfaceless EGL display (is Mesa's libegl-mesa0 installed?)";
        return made;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        made.error = "EGL without OpenGL";
        return made;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    made.context = eglCreateContext(made.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (made.context == EGL_NO_CONTEXT)
        made.error = "no OpenGL 4.5 compatibility context";
    return made;
}

Context& TheContext()
{
    static Context c = MakeContext();
    return c;
}

// A colour and depth target of width x height on fbo. No draw tests or
// writes a stencil, so there is none: Mesa's renderer then writes and clears
// the depth as whole words, where beside a stencil it masks every pixel.
bool MakeTarget(GLuint* fbo, GLuint* colour, GLuint* depth, int width, int height)
{
    glGenFramebuffers(1, fbo);
    glGenRenderbuffers(1, colour);
    glGenRenderbuffers(1, depth);
    glBindRenderbuffer(GL_RENDERBUFFER, *colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, *depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, *depth);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

} // namespace

std::unique_ptr<Painter> Painter::Make(int width, int height, std::string* error)
{
    static std::mutex once;
    std::lock_guard<std::mutex> lock(once);
    Context& c = TheContext();
    if (c.context == EGL_NO_CONTEXT) {
        *error = c.error;
        return nullptr;
    }
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        *error = "back buffer size out of range";
        return nullptr;
    }
    if (!eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context)) {
        *error = "the OpenGL context cannot be made current";
        return nullptr;
    }
    auto gl = std::make_unique<Gl>();
    if (!MakeTarget(&gl->fbo, &gl->colour, &gl->depth, width, height)) {
        *error = "the back buffer cannot be made";
        return nullptr;
    }
    glGenFramebuffers(1, &gl->copyFbo);
    glGenBuffers(1, &gl->captured);
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &gl->white);
    glBindTexture(GL_TEXTURE_2D, gl->white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The device's reset state: black, depth 1.
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return std::unique_ptr<Painter>(new Painter(width, height, std::move(gl)));
}

// The object-id pass's target, the size of the back buffer, bound.
void Painter::BindIdTarget()
{
    Gl& g = *gl_;
    if (g.idFbo)
        glBindFramebuffer(GL_FRAMEBUFFER, g.idFbo);
    else
        MakeTarget(&g.idFbo, &g.idColour, &g.idDepth, width_, height_);
}

Painter::Painter(int width, int height, std::unique_ptr<Gl> gl)
    : width_(width), height_(height), gl_(std::move(gl))
{
}

Painter::~Painter()
{
    for (auto& [serial, t] : gl_->textures)
        glDeleteTextures(1, &t.id);
    for (const Gl::Shader& shader : gl_->shaders)
        if (shader.id)
            glDeleteProgram(shader.id);
    glDeleteTextures(1, &gl_->white);
    glDeleteFramebuffers(1, &gl_->copyFbo);
    glDeleteBuffers(1, &gl_->captured);
    const GLuint fbos[2] = {gl_->fbo, gl_->idFbo};
    const GLuint buffers[4] = {gl_->colour, gl_->depth, gl_->idColour, gl_->idDepth};
    glDeleteFramebuffers(gl_->idFbo ? 2 : 1, fbos);
    glDeleteRenderbuffers(gl_->idFbo ? 4 : 2, buffers);
}

Picture Painter::BackBuffer() const
{
    Picture p;
    ReadBack(&p);
    return p;
}

void Painter::ReadBack(Picture* p) const
{
    p->width = width_;
    p->height = height_;
    p->rgba.resize(static_cast<size_t>(width_) * height_ * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->fbo);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, p->rgba.data());
}

} // namespace raster
