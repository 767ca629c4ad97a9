// A host program that has classes of its own called as the script classes
// are (an engine's Vector, Math, System, Formatter, TValue and Noise, with
// out-of-line constructors, destructors and members, virtual tables and
// type information), linked beside the library. Were a name of the
// library outside namespace pelmar, one of each pair of definitions would
// take the other's place: a duplicate definition fails the link, and an
// inline one or a virtual table is silently merged, so that the library
// makes the host's objects or the host the library's. Every built-in class
// and function object runs here, and the textures draw on several threads
// exactly as pelmar-render draws them; the host's classes are never called
// by the library and still work as the host's.

#include <gtest/gtest.h>

#include <pelmar/pelmar.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ToolRun.h"

// The host's classes, in the global namespace as an engine's files have
// them. Every call of one of their functions counts, so that a call from
// the library shows.
int gHostCalls = 0;

class TValue {
public:
    TValue();
    explicit TValue(double number);
    TValue(const TValue& other);
    TValue& operator=(const TValue& other);
    ~TValue();
    [[nodiscard]] int GetInteger() const;
    [[nodiscard]] double GetFloating() const;
    [[nodiscard]] std::string ToString() const;

private:
    double number_;  // the host's value
};

class TScriptObject {
public:
    virtual ~TScriptObject();
    [[nodiscard]] virtual std::unique_ptr<TScriptObject> Clone() const = 0;
    virtual int InvokeMethod(const std::string& name, std::vector<TValue>& args,
                             TValue* result) = 0;
    [[nodiscard]] virtual bool ChangesNothing(const std::string& method) const;
};

// The engine's vector of three floats, as in the file that crashed a host.
class Vector final : public TScriptObject {
public:
    Vector();
    Vector(float x, float y, float z);
    ~Vector() override;
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;
    [[nodiscard]] bool ChangesNothing(const std::string& method) const override;
    void pushBack(float value);
    [[nodiscard]] float Length() const;

    float x, y, z;
};

class Formatter final : public TScriptObject {
public:
    Formatter();
    ~Formatter() override;
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;
    [[nodiscard]] std::string Format(double value) const;
};

class System final : public TScriptObject {
public:
    System(std::ostream& output, std::istream& input);
    ~System() override;
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;

private:
    std::ostream* output_;  // not owned
    std::istream* input_;   // not owned
};

class Math final : public TScriptObject {
public:
    Math();
    ~Math() override;
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;
    [[nodiscard]] static double Clamp(double value, double low, double high);
};

class Noise {
public:
    Noise();
    explicit Noise(unsigned seed);
    virtual ~Noise();
    [[nodiscard]] virtual double At(double x, double y, double z) const;

private:
    unsigned seed_;  // the host's seed
};

TValue::TValue() : number_(-1.0) {
    ++gHostCalls;
}
TValue::TValue(double number) : number_(number) {
    ++gHostCalls;
}
TValue::TValue(const TValue& other) : number_(other.number_) {
    ++gHostCalls;
}
TValue& TValue::operator=(const TValue& other) {
    ++gHostCalls;
    number_ = other.number_;
    return *this;
}
TValue::~TValue() {
    ++gHostCalls;
}
int TValue::GetInteger() const {
    ++gHostCalls;
    return static_cast<int>(number_) + 1000;
}
double TValue::GetFloating() const {
    ++gHostCalls;
    return -number_;
}
std::string TValue::ToString() const {
    ++gHostCalls;
    return "host value";
}

TScriptObject::~TScriptObject() {
    ++gHostCalls;
}
bool TScriptObject::ChangesNothing(const std::string&) const {
    ++gHostCalls;
    return false;
}

Vector::Vector() : x(-1.0F), y(-2.0F), z(-3.0F) {
    ++gHostCalls;
}
Vector::Vector(float x, float y, float z) : x(x), y(y), z(z) {
    ++gHostCalls;
}
Vector::~Vector() {
    ++gHostCalls;
}
std::unique_ptr<TScriptObject> Vector::Clone() const {
    ++gHostCalls;
    return std::make_unique<Vector>(x, y, z);
}
int Vector::InvokeMethod(const std::string&, std::vector<TValue>&, TValue*) {
    ++gHostCalls;
    return -7;
}
bool Vector::ChangesNothing(const std::string&) const {
    ++gHostCalls;
    return true;
}
void Vector::pushBack(float value) {
    ++gHostCalls;
    x += value;
}
float Vector::Length() const {
    ++gHostCalls;
    return std::sqrt(x * x + y * y + z * z);
}

Formatter::Formatter() {
    ++gHostCalls;
}
Formatter::~Formatter() {
    ++gHostCalls;
}
std::unique_ptr<TScriptObject> Formatter::Clone() const {
    ++gHostCalls;
    return std::make_unique<Formatter>();
}
int Formatter::InvokeMethod(const std::string&, std::vector<TValue>&, TValue*) {
    ++gHostCalls;
    return -8;
}
std::string Formatter::Format(double) const {
    ++gHostCalls;
    return "host formatter";
}

System::System(std::ostream& output, std::istream& input) : output_(&output), input_(&input) {
    ++gHostCalls;
}
System::~System() {
    ++gHostCalls;
}
std::unique_ptr<TScriptObject> System::Clone() const {
    ++gHostCalls;
    return std::make_unique<System>(*output_, *input_);
}
int System::InvokeMethod(const std::string&, std::vector<TValue>&, TValue*) {
    ++gHostCalls;
    *output_ << "host system";
    return -9;
}

Math::Math() {
    ++gHostCalls;
}
Math::~Math() {
    ++gHostCalls;
}
std::unique_ptr<TScriptObject> Math::Clone() const {
    ++gHostCalls;
    return std::make_unique<Math>();
}
int Math::InvokeMethod(const std::string&, std::vector<TValue>&, TValue*) {
    ++gHostCalls;
    return -10;
}
double Math::Clamp(double value, double low, double high) {
    ++gHostCalls;
    return value < low ? low : (value > high ? high : value);
}

Noise::Noise() : seed_(0) {
    ++gHostCalls;
}
Noise::Noise(unsigned seed) : seed_(seed) {
    ++gHostCalls;
}
Noise::~Noise() {
    ++gHostCalls;
}
double Noise::At(double, double, double) const {
    ++gHostCalls;
    return 100.0 + seed_;
}

namespace {

namespace fs = std::filesystem;
namespace support = pelmar::test_support;

// Every built-in object a script can use: System as a class and as plain
// calls, Formatter, Vector, Argument and Math.
constexpr const char* kLanguageScript = R"(
int main() {
    System out;
    out.print("system ", 1, " ", 2.5);
    out.println(" and more");
    Formatter f;
    f.setWidth(6).setFill("*").put(42).put("|");
    f.setPrecision(3).put(3.14159, "|");
    f.setBase(16).put(255);
    println(f.flush());
    Vector v;
    v.pushBack(3);
    v.pushBack("four");
    v.putAt(3, 5.5);
    println(v.size() + ": " + v.getAt(0) + " " + v.getAt(1) + " " + v.getAt(2) + " " + v.getAt(3));
    try {
        v.getAt(10);
    } catch {
        println("no element 10");
    }
    println(numberOfArguments() + " " + getArgument(1) + " " + getArgument(3) + " "
            + isOptionSpecified("-mode") + " " + getOptionValueOf("-mode") + " " + isOptionSpecified("-v"));
    println(floor(-2.5) + " " + pow(2, 10) + " " + sqrt(16) + " " + abs(-3) + " " + min(3, -4) + " "
            + max(3, -4) + " " + atan2(0, -1) + " " + RAND_MAX());
    srand(7);
    int first = rand();
    srand(7);
    println("same again: " + (rand() == first));
    string line = readLine();
    print("read '" + line + "' then ");
    println(getByte());
    return 0;
}
)";

constexpr const char* kLanguageOutput =
    "system 1 2.5 and more\n"
    "****42|3.14|ff\n"
    "4: 3 four 0 5.5\n"
    "no element 10\n"
    "4 host.inc extra 1 host 0\n"
    "-3 1024 4 3 -4 3 3.14159 32767\n"
    "same again: 1\n"
    "read 'a line' then 98\n";

// The texture functions, a built-in pattern and a pattern function that
// calls the Math functions allowed to it, noise and turbulence_sum, and
// reads a global Vector that main filled.
constexpr const char* kTextureScript = R"(
Vector rings;

float own(float x, float y, float z) {
    float d = sqrt(x * x + y * y) * rings.getAt(0);
    float a = atan2(y, x) / 3.14159;
    float t = turbulence_sum(x, y, z) * 0.25 + noise(x * 2, y * 2, z) * 0.25;
    return max(0.0, min(1.0, d - floor(d) + a * 0.1 + pow(t, 2)));
}

int main() {
    rings.pushBack(3);
    granite();
    color_map_(0.0, 0.5, rgb(0.30, 0.28, 0.26), rgb(0.55, 0.52, 0.48));
    color_map_(0.5, 1.0, rgb(0.55, 0.52, 0.48), rgb(0.85, 0.83, 0.80));
    color_map();
    pigment(0);
    scale(2, 2, 2);
    texture(0);
    declare("T_Stone");

    pattern("own");
    octaves(4);
    lambda(2);
    omega(0.5);
    color_map_(0.0, 0.6, rgb(0.9, 0.9, 0.85), rgb(0.5, 0.5, 0.55));
    color_map_(0.6, 1.0, rgb(0.5, 0.5, 0.55), rgb(0.1, 0.1, 0.1));
    color_map();
    pigment(0);
    rotate(0, 0, 30);
    texture(0);
    declare("T_Own");
    return 0;
}
)";

constexpr int kSide = 96;

// The picture of the texture as RGB bytes, top row first.
std::vector<std::uint8_t> Picture(pelmar::Workspace& workspace, const std::string& name) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSide) * kSide * 4);
    EXPECT_TRUE(workspace.RenderRgba8(name, kSide, kSide, rgba)) << name;
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    return rgb;
}

TEST(HostNames, TheLibraryNeverMeetsTheHostsClasses) {
    // Host objects alive while the library runs: their virtual tables and
    // members must stay the host's.
    const Vector engineVector(1.0F, 2.0F, 2.0F);
    const Noise engineNoise(5);
    gHostCalls = 0;

    // 1. The language's objects.
    pelmar::Workspace workspace;
    std::ostringstream output;
    std::istringstream input("a line\nb");
    std::ostringstream errors;
    workspace.SetOutput(output);
    workspace.SetInput(input);
    workspace.SetErrors(errors);
    const pelmar::RunResult language =
        workspace.RunString(kLanguageScript, {"-mode=host", "extra"}, "host.inc");
    ASSERT_TRUE(language.Ok()) << language.message << "\n" << errors.str();
    EXPECT_EQ(output.str(), kLanguageOutput);

    // 2. The textures, on several threads, against pelmar-render's pictures
    //    of the same script.
    const support::TScratchFolder folder;
    const fs::path script = folder.Path() / "textures.inc";
    std::ofstream(script) << kTextureScript;
    workspace.SetRenderThreads(4);
    const pelmar::RunResult textures = workspace.RunFile(script.string());
    ASSERT_TRUE(textures.Ok()) << textures.message << "\n" << errors.str();
    ASSERT_EQ(workspace.TextureNames(), (std::vector<std::string>{"T_Stone", "T_Own"}));
    for (const std::string& name : workspace.TextureNames()) {
        const fs::path out = folder.Path() / name;
        const support::TProgramRun run = support::RunProgram(
            PELMAR_RENDER_TOOL,
            {"--texture", name, "--out", out.string(), "--size",
             std::to_string(kSide) + "x" + std::to_string(kSide), script.string()},
            "", folder.Path());
        ASSERT_EQ(run.status, 0) << name;
        const support::TPngPicture png = support::ReadPng(out / "frame0000.png");
        ASSERT_TRUE(png.read) << png.error;
        const std::vector<std::uint8_t> picture = Picture(workspace, name);
        EXPECT_EQ(picture, png.rgb) << name;
        // Not one flat colour: the pattern was drawn.
        std::vector<std::uint8_t> reds;
        for (std::size_t i = 0; i < picture.size(); i += 3) {
            reds.push_back(picture[i]);
        }
        std::sort(reds.begin(), reds.end());
        EXPECT_GT(std::unique(reds.begin(), reds.end()) - reds.begin(), 10) << name;
    }
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(gHostCalls, 0) << "the library called the host's classes";

    // 3. The host's classes are still the host's.
    EXPECT_EQ(engineVector.Length(), 3.0F);
    EXPECT_EQ(engineNoise.At(0, 0, 0), 105.0);
    Vector fresh;
    fresh.pushBack(4.0F);
    EXPECT_EQ(fresh.x, 3.0F);
    std::vector<TValue> none;
    EXPECT_EQ(fresh.Clone()->InvokeMethod("size", none, nullptr), -7);
    EXPECT_EQ(TValue(2.0).GetInteger(), 1002);
    EXPECT_EQ(Formatter().Format(1.0), "host formatter");
    EXPECT_EQ(Math::Clamp(5.0, 0.0, 1.0), 1.0);
    std::ostringstream hostOutput;
    std::istringstream hostInput;
    System hostSystem(hostOutput, hostInput);
    std::vector<TValue> arguments(1);
    EXPECT_EQ(hostSystem.InvokeMethod("print", arguments, nullptr), -9);
    EXPECT_EQ(hostOutput.str(), "host system");
}

}  // namespace
