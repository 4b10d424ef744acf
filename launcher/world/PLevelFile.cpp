#include "PLevelFile.h"

#include "PStringUtil.h"
#include "PTextFile.h"

#include <cmath>
#include <limits>

namespace {

constexpr const char* kUnfinite = "an object's place, turn or size that is not a finite number";

bool Vector(ByteCursor& in, Vector3& v)
{
    float xyz[3];
    if (!in.FiniteFloats(xyz, 3, kUnfinite))
        return false;
    v = Vector3(xyz[0], xyz[1], xyz[2]);
    return true;
}

constexpr size_t kObjectFloats = 10;

} // namespace

bool ReadLevelFile(ByteCursor& in, LevelFile& out)
{
    LevelFile file;
    if (!in.Skip(4 * sizeof(float)) || !in.Int(file.lightCount) || file.lightCount < 0)
        return in.Ok() ? in.Refuse("its lights") : in.Explain("its lights");
    if (file.lightCount > 0) {
        // The first light: 4 bytes, then a 3 x 4 transform; the others 28
        // bytes each. None of it is used.
        const uint64_t lightBytes = 4 + 12 * sizeof(float) + static_cast<uint64_t>(file.lightCount - 1) * 28;
        if (lightBytes > in.Left())
            return in.Refuse("its lights");
        in.Skip(static_cast<size_t>(lightBytes));
    }

    int32_t objectCount = 0;
    // Each record takes at least its length word and ten floats.
    if (!in.Count(objectCount, 4 + kObjectFloats * sizeof(float)))
        return in.Explain("its objects");
    file.objects.resize(static_cast<size_t>(objectCount));
    for (LevelObjectRecord& o : file.objects) {
        const size_t start = in.Position();
        float rotation[4];
        if (!in.String(o.name) || !Vector(in, o.position) || !in.FiniteFloats(rotation, 4, kUnfinite) ||
            !Vector(in, o.scale))
            return in.Explain("its objects");
        o.rotation = D3DXQUATERNION(rotation[0], rotation[1], rotation[2], rotation[3]);
        if (!LevelNames::GateValueCountable(o.name))
            return in.RefuseAt(start, "a checkpoint time the race cannot count");
    }

    int32_t pathCount = 0;
    // A path record takes at least its length word and two ints.
    if (!in.Count(pathCount, 12))
        return in.Explain("its paths");
    file.paths.resize(static_cast<size_t>(pathCount));
    for (LevelPathRecord& p : file.paths) {
        p.offset = in.Position();
        if (!ReadPathRecord(in, p))
            return in.Explain("its paths");
    }
    // A level of no object and no path has nothing to race on or past: a
    // file of zero bytes reads so.
    if (file.objects.empty() && file.paths.empty())
        return in.RefuseAt(0, "no objects and no paths");

    out = std::move(file);
    return true;
}

namespace LevelNames {

std::string BaseName(const std::string& fullName)
{
    size_t end = fullName.size();
    while (end > 0 && fullName[end - 1] >= '0' && fullName[end - 1] <= '9')
        --end;
    return fullName.substr(0, end);
}

namespace {
bool BeginsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

std::string Token(const std::string& text, int index)
{
    CPTokenizer tokens(text, ",", false);
    std::string token;
    for (int i = 0; i <= index; ++i)
        if (!tokens.NextToken(token))
            return {};
    return token;
}
} // namespace

Kind Classify(const std::string& fullName, bool singleMode, std::string& base)
{
    base = BaseName(fullName);
    if (base == "player")
        return Kind::Player;
    if (BeginsWith(base, "enemy"))
        return Kind::Opponent;
    if (BeginsWith(base, "che")) {
        if (singleMode)
            return Kind::Dropped;
        base = BaseName(Token(fullName, 0));
    }
    if (BeginsWith(base, "chk"))
        return Kind::Marker;
    if (BeginsWith(base, "src"))
        return Kind::Source;
    if (base + ".rdf" == "stolb_start_left.rdf")
        return Kind::LeftPost;
    if (base + ".rdf" == "stolb_start_right.rdf")
        return Kind::RightPost;
    return Kind::Scenery;
}

float GateValue(const std::string& fullName)
{
    return ParseFloat(Token(fullName, 1));
}

bool GateValueCountable(const std::string& fullName)
{
    if (!BeginsWith(fullName, "che"))
        return true;
    const float value = GateValue(fullName);
    return std::isfinite(value) && std::fabs(value) <= kLongestGateTime;
}

MarkerName SplitMarker(const std::string& name)
{
    MarkerName m;
    if (name.size() <= 3)
        return m;
    // The longest run after "chk" that still reads as an int32.
    size_t end = 3;
    const bool negative = name[end] == '-';
    if (negative || name[end] == '+')
        ++end;
    const size_t digits = end;
    const int64_t limit = std::numeric_limits<int32_t>::max() + int64_t{negative ? 1 : 0};
    int64_t value = 0;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9' &&
           value * 10 + (name[end] - '0') <= limit) {
        value = value * 10 + (name[end] - '0');
        ++end;
    }
    if (end == digits) {
        end = 3; // no number: a lone sign is not one
    } else {
        m.numberText = name.substr(3, end - 3);
        // Read as a float and truncated, as the marker list has always held it.
        const float f = ParseFloat(m.numberText);
        m.number = f >= 2147483648.0f ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(f);
    }
    if (end < name.size())
        ++end; // the separator
    m.model = name.substr(end);
    return m;
}

std::string SourceName(const std::string& fullName)
{
    return fullName.size() > 4 ? fullName.substr(4) : std::string();
}

} // namespace LevelNames
