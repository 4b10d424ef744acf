// An off-screen OpenGL 3.3 core context on Mesa's software renderer, and the
// few GL calls the shader tests make. No display is needed.
#pragma once

#include <GL/osmesa.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mesa_gl {

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLboolean = unsigned char;
using GLfloat = float;
using GLchar = char;
using GLbitfield = unsigned int;
using GLsizeiptr = intptr_t;

// Enum values handed unchanged to the loaded GL entry points, so each must equal the value the GL
// headers give the same name.
constexpr GLenum kVertexShader = 0x8B31, kFragmentShader = 0x8B30, kCompileStatus = 0x8B81,
                 kLinkStatus = 0x8B82, kArrayBuffer = 0x8892, kStaticDraw = 0x88E4, kFloat = 0x1406,
                 kUnsignedByte = 0x1401, kBgra = 0x80E1, kTriangles = 0x0004, kColorBufferBit = 0x4000,
                 kDepthBufferBit = 0x100, kDepthTest = 0x0B71, kRgba = 0x1908, kTexture2D = 0x0DE1,
                 kTexture0 = 0x84C0, kTextureMinFilter = 0x2801, kTextureMagFilter = 0x2800,
                 kNearest = 0x2600, kDepthComponent = 0x1902, kActiveUniforms = 0x8B86, kLess = 0x0201;

// Table of GL entry points that Context::Load fills through OSMesaGetProcAddress. Context
// value-initializes it, so every member is null until loaded; a failed Load leaves the later
// members null, which is why callers check Context::ok() before calling any of them.
struct Api {
    GLuint (*CreateShader)(GLenum);
    void (*ShaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
    void (*CompileShader)(GLuint);
    void (*GetShaderiv)(GLuint, GLenum, GLint*);
    void (*GetShaderInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*);
    GLuint (*CreateProgram)();
    void (*AttachShader)(GLuint, GLuint);
    void (*LinkProgram)(GLuint);
    void (*GetProgramiv)(GLuint, GLenum, GLint*);
    void (*GetProgramInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*);
    void (*UseProgram)(GLuint);
    GLint (*GetUniformLocation)(GLuint, const GLchar*);
    GLint (*GetAttribLocation)(GLuint, const GLchar*);
    void (*UniformMatrix4fv)(GLint, GLsizei, GLboolean, const GLfloat*);
    void (*Uniform2f)(GLint, GLfloat, GLfloat);
    void (*Uniform1i)(GLint, GLint);
    void (*GenVertexArrays)(GLsizei, GLuint*);
    void (*BindVertexArray)(GLuint);
    void (*GenBuffers)(GLsizei, GLuint*);
    void (*BindBuffer)(GLenum, GLuint);
    void (*BufferData)(GLenum, GLsizeiptr, const void*, GLenum);
    void (*VertexAttribPointer)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*);
    void (*EnableVertexAttribArray)(GLuint);
    void (*DrawArrays)(GLenum, GLint, GLsizei);
    void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
    void (*ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    // Takes a double, matching glClearDepth's clamped-double parameter rather than GLfloat.
    void (*ClearDepth)(double);
    void (*Clear)(GLbitfield);
    void (*Enable)(GLenum);
    void (*DepthFunc)(GLenum);
    void (*Finish)();
    void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    void (*GenTextures)(GLsizei, GLuint*);
    void (*BindTexture)(GLenum, GLuint);
    void (*ActiveTexture)(GLenum);
    void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    void (*TexParameteri)(GLenum, GLenum, GLint);
};

// One context drawing into a width x height RGBA buffer (row 0 at the bottom).
class Context {
  public:
    // pixels_ holds one uint32_t per pixel, which carries the four RGBA bytes. The size_t cast
    // makes the multiply happen in size_t rather than int. If any step fails, ok_ stays false and
    // only ok() and the size accessors are meaningful.
    Context(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height)
    {
        // Key/value pairs ended by 0: an RGBA colour buffer, a 24-bit depth buffer so kDepthTest
        // has something to test against, and a 3.3 core profile.
        const int attribs[] = {OSMESA_FORMAT,
                               OSMESA_RGBA,
                               OSMESA_DEPTH_BITS,
                               24,
                               OSMESA_PROFILE,
                               OSMESA_CORE_PROFILE,
                               OSMESA_CONTEXT_MAJOR_VERSION,
                               3,
                               OSMESA_CONTEXT_MINOR_VERSION,
                               3,
                               0};
        // The nullptr share list means this context shares no GL objects with any other.
        context_ = OSMesaCreateContextAttribs(attribs, nullptr);
        // Making the context current binds pixels_ as the framebuffer, so rendering lands directly
        // in the vector. The vector must never be resized while the context lives, and Load runs
        // only after this succeeds.
        if (!context_ ||
            !OSMesaMakeCurrent(context_, pixels_.data(), 0x1401 /* GL_UNSIGNED_BYTE */, width, height))
            return;
        ok_ = Load();
    }
    // Unbinds before destroying so no current context is left pointing at a destroyed one.
    // context_ is null when creation failed, and then there is nothing to release.
    ~Context()
    {
        if (context_) {
            OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
            OSMesaDestroyContext(context_);
        }
    }
    // Copies are deleted because two copies would destroy the same context, and Mesa holds pixels_
    // by address.
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool ok() const { return ok_; }
    const Api& gl() const { return gl_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // RGBA bytes of the pixel in column x, row y counted from the top.
    uint32_t Pixel(int x, int y) const { return pixels_[size_t(height_ - 1 - y) * width_ + x]; }

    // Compiles and links; 0 with *log set on failure.
    GLuint Link(const std::string& vertex, const std::string& fragment, std::string* log) const
    {
        // Needs a current context and a successful Load. The vertex stage is compiled before the
        // fragment stage, so when both are bad only the vertex log is reported. log must be
        // non-null, since it is written on any failure.
        const GLuint program = gl_.CreateProgram();
        const std::pair<GLenum, const std::string*> stages[] = {{kVertexShader, &vertex},
                                                                {kFragmentShader, &fragment}};
        // Each stage is compiled, checked and attached in turn. The first compile failure returns
        // 0 at once and skips linking.
        for (const auto& [kind, text] : stages) {
            const GLuint shader = gl_.CreateShader(kind);
            const char* source = text->c_str();
            gl_.ShaderSource(shader, 1, &source, nullptr);
            gl_.CompileShader(shader);
            GLint status = 0;
            gl_.GetShaderiv(shader, kCompileStatus, &status);
            if (!status) {
                *log = Log(shader, gl_.GetShaderInfoLog);
                return 0;
            }
            gl_.AttachShader(program, shader);
        }
        // Linking happens only after both stages compiled and were attached. A zero link status
        // returns 0 with the program's log.
        gl_.LinkProgram(program);
        GLint status = 0;
        gl_.GetProgramiv(program, kLinkStatus, &status);
        if (!status) {
            *log = Log(program, gl_.GetProgramInfoLog);
            return 0;
        }
        return program;
    }

  private:
    // Reads an info log into a 4096-char buffer. n receives the count written, excluding the
    // terminator, so the resize drops the unused zeros. Under GL's bufSize rule, a longer log is
    // cut to 4095 characters.
    template <class F> static std::string Log(GLuint object, F get)
    {
        std::string text(4096, '\0');
        GLsizei n = 0;
        get(object, static_cast<GLsizei>(text.size()), &n, text.data());
        text.resize(static_cast<size_t>(n));
        return text;
    }

    // F is deduced from the Api member, so the member's declared signature decides the type the
    // looked-up address is cast to.
    template <class F> bool Get(F*& f, const char* name)
    {
        f = reinterpret_cast<F*>(OSMesaGetProcAddress(name));
        return f != nullptr;
    }

    // The && chain short-circuits, so it stops at the first name that is not found. That returns
    // false and leaves the remaining members null.
    bool Load()
    {
        return Get(gl_.CreateShader, "glCreateShader") && Get(gl_.ShaderSource, "glShaderSource") &&
               Get(gl_.CompileShader, "glCompileShader") && Get(gl_.GetShaderiv, "glGetShaderiv") &&
               Get(gl_.GetShaderInfoLog, "glGetShaderInfoLog") && Get(gl_.CreateProgram, "glCreateProgram") &&
               Get(gl_.AttachShader, "glAttachShader") && Get(gl_.LinkProgram, "glLinkProgram") &&
               Get(gl_.GetProgramiv, "glGetProgramiv") && Get(gl_.GetProgramInfoLog, "glGetProgramInfoLog") &&
               Get(gl_.UseProgram, "glUseProgram") && Get(gl_.GetUniformLocation, "glGetUniformLocation") &&
               Get(gl_.GetAttribLocation, "glGetAttribLocation") &&
               Get(gl_.UniformMatrix4fv, "glUniformMatrix4fv") && Get(gl_.Uniform2f, "glUniform2f") &&
               Get(gl_.Uniform1i, "glUniform1i") && Get(gl_.GenVertexArrays, "glGenVertexArrays") &&
               Get(gl_.BindVertexArray, "glBindVertexArray") && Get(gl_.GenBuffers, "glGenBuffers") &&
               Get(gl_.BindBuffer, "glBindBuffer") && Get(gl_.BufferData, "glBufferData") &&
               Get(gl_.VertexAttribPointer, "glVertexAttribPointer") &&
               Get(gl_.EnableVertexAttribArray, "glEnableVertexAttribArray") &&
               Get(gl_.DrawArrays, "glDrawArrays") && Get(gl_.Viewport, "glViewport") &&
               Get(gl_.ClearColor, "glClearColor") && Get(gl_.ClearDepth, "glClearDepth") &&
               Get(gl_.Clear, "glClear") && Get(gl_.Enable, "glEnable") &&
               Get(gl_.DepthFunc, "glDepthFunc") && Get(gl_.Finish, "glFinish") &&
               Get(gl_.ReadPixels, "glReadPixels") && Get(gl_.GenTextures, "glGenTextures") &&
               Get(gl_.BindTexture, "glBindTexture") && Get(gl_.ActiveTexture, "glActiveTexture") &&
               Get(gl_.TexImage2D, "glTexImage2D") && Get(gl_.TexParameteri, "glTexParameteri");
    }

    int width_, height_;
    // The render target bound by OSMesaMakeCurrent; Pixel reads from it.
    std::vector<uint32_t> pixels_;
    OSMesaContext context_ = nullptr;
    // {} starts every function pointer as null.
    Api gl_{};
    // Set true only when the context was made current and every entry point was found.
    bool ok_ = false;
};

} // namespace mesa_gl
