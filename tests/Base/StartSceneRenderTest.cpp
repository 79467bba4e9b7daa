// The start scene drawn offscreen: the dialog, the progress bar, texts, images and the immediate-mode
// GUI, checked by their pixels.
#include "Platform/render/UiRenderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Base/NetworkErrorDialog.h"
#include "Platform/core/Services.h"
#include "Platform/crypto/Crypto.h"
#include "Platform/gui/ImmediateGui.h"
#include "Platform/host/Application.h"
#include "Platform/render/Display.h"
#include "Platform/render/Screenshot.h"
#include "Platform/scene/ObjectTemplate.h"
#include "Platform/storage/AssetArchive.h"
#include "Platform/storage/FileSystem.h"
#include "Platform/storage/ZipWriter.h"
#include "Platform/ui/UiCanvas.h"
#include "Platform/ui/UiGraphic.h"
#include "Platform/ui/UiRect.h"
#include "Platform/ui/UiSlider.h"
#include "Platform/ui/UiText.h"
#include "support/FrameHarness.h"
#include "support/TempDir.h"

using namespace Platform;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

bool Near(Rgba p, int r, int g, int b, int tolerance = 3) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

std::string Show(Rgba p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// An engine on the manual clock, an application of kWidth x kHeight and an offscreen display.
class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app.SetScreenSize(kWidth, kHeight);
        std::string error;
        display = Display::Open(frames.engine, {.width = kWidth, .height = kHeight}, error);
        ASSERT_NE(display, nullptr) << error;
    }
    void TearDown() override { display.reset(); }

    Scene& scene() { return frames.engine.GetScene(); }
    Rgba Pixel(float x, float y) {
        return display->Target().PixelAt(static_cast<int>(x), static_cast<int>(y));
    }

    std::shared_ptr<SceneObject> Canvas(const std::string& name) {
        auto canvas = scene().CreateObject(name);
        canvas->AddComponent<UiCanvas>();
        canvas->AddComponent<UiRaycaster>();
        return canvas;
    }
    SceneObject& Box(SceneObject& parent, const std::string& name, UiVec2 anchorMin, UiVec2 anchorMax) {
        auto object = scene().CreateObject(name, &parent);
        auto& rect = UiRect::Of(*object);
        rect.SetAnchorMin(anchorMin);
        rect.SetAnchorMax(anchorMax);
        rect.SetSizeDelta({0, 0});
        return *object;
    }

    TestSupport::FrameHarness frames;
    Application app{"", nullptr};
    Platform::ScopedCurrent<Application> useApp{&app};
    std::unique_ptr<Display> display;
};

TEST_F(RenderFixture, DialogPanelDarkensAndOnlyTheButtonTakesTheClick) {
    auto backdrop = Canvas("Backdrop");
    Box(*backdrop, "White", {0, 0}, {1, 1}).AddComponent<UiImage>()->SetColor({1, 1, 1, 1});
    auto dialog = NetworkErrorDialog::Build(scene(), "Network Error");
    int presses = 0;
    dialog.Button().AddClickListener([&] {
        ++presses;
        scene().Destroy(dialog.root);
    });
    frames.Step();

    // Half-dark panel over white, away from the text and the button.
    EXPECT_TRUE(Near(Pixel(kWidth / 2.0f, kHeight * 0.85f), 128, 128, 128))
        << Show(Pixel(kWidth / 2.0f, kHeight * 0.85f));
    EXPECT_TRUE(Near(Pixel(5, 5), 128, 128, 128));
    const UiBox button = UiRect::Of(*dialog.button).ScaledBox();
    // The button's grey at its left edge (its label sits in the middle).
    EXPECT_TRUE(Near(Pixel(button.x + 2, button.Center().y), 128, 128, 128));

    frames.engine.GetInput().AddClick({kWidth / 2.0f, kHeight * 0.85f});  // the panel: nothing
    frames.Step();
    EXPECT_EQ(presses, 0);
    frames.engine.GetInput().AddClick({button.Center().x, button.Center().y});
    frames.Step(2);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(Near(Pixel(kWidth / 2.0f, kHeight * 0.85f), 255, 255, 255)) << "the dialog is gone";
}

TEST_F(RenderFixture, ProgressBarFillsItsShareFromTheLeft) {
    auto canvas = Canvas("Canvas");
    auto& barObject = Box(*canvas, "ProgressBar", {0.1f, 0.4f}, {0.9f, 0.6f});
    auto bar = barObject.AddComponent<UiSlider>();
    const UiBox box = UiRect::Of(barObject).ScaledBox();
    frames.Step();
    const Rgba track = Pixel(box.x + box.width * 0.99f, box.Center().y);
    bar->SetValue(1);
    frames.Step();
    const Rgba fill = Pixel(box.x + box.width * 0.01f, box.Center().y);
    ASSERT_NE(track, fill);

    struct Row {
        float value;
        float at;  // share of the width
        bool filled;
    };
    for (auto [value, at, filled] : std::vector<Row>{{0, 0.02f, false},
                                                     {0, 0.98f, false},
                                                     {0.5f, 0.45f, true},
                                                     {0.5f, 0.55f, false},
                                                     {1, 0.02f, true},
                                                     {1, 0.98f, true}}) {
        bar->SetValue(value);
        frames.Step();
        EXPECT_EQ(Pixel(box.x + box.width * at, box.Center().y), filled ? fill : track)
            << "value " << value << " at " << at;
    }
    EXPECT_EQ(Pixel(box.x - 3, box.Center().y), (Rgba{0, 0, 0, 255})) << "nothing outside the bar";
}

TEST_F(RenderFixture, TextInkStaysInItsBoxWhereItsAlignmentPutsIt) {
    auto canvas = Canvas("Canvas");
    auto& label = Box(*canvas, "Label", {0.25f, 0.25f}, {0.75f, 0.75f});
    auto text = label.AddComponent<UiText>();
    text->SetText("ok");
    text->SetFontSize(24);
    text->SetColor({1, 1, 1, 1});
    const UiBox box = UiRect::Of(label).ScaledBox();

    struct Row {
        UiTextAlignment alignment;
        int column;  // expected third of the box holding the ink's centre: 0 left/bottom
        int row;
    };
    for (auto [alignment, column, row] : std::vector<Row>{{UiTextAlignment::UpperLeft, 0, 2},
                                                          {UiTextAlignment::MiddleCenter, 1, 1},
                                                          {UiTextAlignment::LowerRight, 2, 0}}) {
        text->SetAlignment(alignment);
        frames.Step();
        std::vector<std::uint8_t> rgba;
        ASSERT_TRUE(display->Target().ReadPixels(rgba));
        long inside = 0;
        long outside = 0;
        double sumX = 0;
        double sumY = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4] < 128) continue;
                const auto uiY = static_cast<float>(kHeight - 1 - y);
                if (box.Contains({static_cast<float>(x), uiY})) {
                    ++inside;
                    sumX += x;
                    sumY += uiY;
                } else {
                    ++outside;
                }
            }
        }
        SCOPED_TRACE(static_cast<int>(alignment));
        EXPECT_GT(inside, 100);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(static_cast<int>((sumX / inside - box.x) / (box.width / 3)), column);
        EXPECT_EQ(static_cast<int>((sumY / inside - box.y) / (box.height / 3)), row);
    }
}

// A four-colour picture made here, written as PNG, shown as a raw image from bytes and from an
// asset archive's template: each quarter of the screen shows its colour.
TEST_F(RenderFixture, RawImageShowsItsPngFromBytesAndFromAnArchive) {
    TestSupport::TempDir dir;
    const std::string png = dir.Str() + "/bg.png";
    {
        auto canvas = Canvas("Painter");
        Box(*canvas, "BL", {0, 0}, {0.5f, 0.5f}).AddComponent<UiImage>()->SetColor({1, 0, 0, 1});
        Box(*canvas, "BR", {0.5f, 0}, {1, 0.5f}).AddComponent<UiImage>()->SetColor({0, 1, 0, 1});
        Box(*canvas, "TL", {0, 0.5f}, {0.5f, 1}).AddComponent<UiImage>()->SetColor({0, 0, 1, 1});
        Box(*canvas, "TR", {0.5f, 0.5f}, {1, 1}).AddComponent<UiImage>()->SetColor({1, 1, 1, 1});
        frames.Step();
        std::string error;
        ASSERT_TRUE(Screenshot::WritePng(display->Target(), png, error)) << error;
        scene().Destroy(canvas.get());
        frames.Step();
    }
    const auto bytes = std::make_shared<const Bytes>(FileSystem::ReadAllBytes(png));
    ASSERT_FALSE(bytes->empty());
    const std::string archivePath = dir.Str() + "/updateres.assetpak";
    {
        ZipWriter zip(archivePath);
        zip.Add("object/Bg", std::string(R"({"name": "Bg", "components": [{"type": "UiRawImage",
                  "fields": {"texture": "bg.png", "color": [1, 1, 1, 1]}}]})"));
        zip.Add("texture/bg.png", *bytes);
        zip.Close();
    }
    auto archive =
        AssetArchive::OpenMemory(std::make_shared<const Bytes>(FileSystem::ReadAllBytes(archivePath)));
    ASSERT_TRUE(archive);
    auto bg = archive->LoadTemplate("Bg");
    ASSERT_TRUE(bg);

    for (bool fromArchive : {false, true}) {
        SCOPED_TRACE(fromArchive ? "from the archive" : "from bytes");
        auto canvas = Canvas("StartView");
        SceneObject* image = nullptr;
        if (fromArchive) {
            image = Instantiate(*bg, canvas.get()).get();
            archive->Unload(true);  // the shown object keeps its texture
        } else {
            image = &Box(*canvas, "RawImage", {0, 0}, {1, 1});
            image->AddComponent<UiRawImage>()->SetTexture(std::make_shared<const Bytes>(*bytes), "bg.png");
        }
        UiRect::Of(*image).StretchOverParent();
        frames.Step();
        EXPECT_TRUE(Near(Pixel(kWidth * 0.25f, kHeight * 0.25f), 255, 0, 0))
            << Show(Pixel(kWidth * 0.25f, kHeight * 0.25f));
        EXPECT_TRUE(Near(Pixel(kWidth * 0.75f, kHeight * 0.25f), 0, 255, 0));
        EXPECT_TRUE(Near(Pixel(kWidth * 0.25f, kHeight * 0.75f), 0, 0, 255));
        EXPECT_TRUE(Near(Pixel(kWidth * 0.75f, kHeight * 0.75f), 255, 255, 255));
        scene().Destroy(canvas.get());
        frames.Step();
    }
    bg.reset();
    frames.Step(2);
    EXPECT_EQ(display->Ui().TextureCount(), 0u) << "textures leave with what showed them";
}

// An image stretched over what lies below it, on the software renderer: opaque and untinted
// it is stretched once and copied each frame, opaque at full alpha it is copied, otherwise
// blended; each way the screen shows the image's pixels as they would be blended, and a box that
// changes size gets its stretch made again.
TEST_F(RenderFixture, StretchedImagesShowTheirPixelsHoweverTheyAreDrawn) {
    // 2 x 2: red, green over blue and a fourth pixel that is white, opaque or fully transparent.
    const std::string opaque =
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR4nGP4z8DwHwyBNBgAAEnICff5q7YNAAAAAElFTkSuQmC"
        "C";
    const std::string holed =
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAE0lEQVR4nGP4z8DwHwyBNAgwAABIyQj4ccUx4AAAAABJRU5ErkJg"
        "gg==";
    struct Case {
        const char* what = "";
        const std::string* png = nullptr;
        UiColor colour{};
        std::array<Rgba, 4> expected{};  // top left, top right, bottom left, bottom right
    };
    const Rgba red{255, 0, 0, 255};
    const Rgba green{0, 255, 0, 255};
    const Rgba blue{0, 0, 255, 255};
    const Rgba white{255, 255, 255, 255};
    const Rgba under{0, 0, 100, 255};  // the box below the image
    const Case cases[] = {
        {"opaque, untinted", &opaque, {1, 1, 1, 1}, {red, green, blue, white}},
        {"opaque, tinted",
         &opaque,
         {0.5f, 1, 1, 1},
         {Rgba{128, 0, 0, 255}, green, blue, Rgba{128, 255, 255, 255}}},
        {"opaque, half transparent",
         &opaque,
         {1, 1, 1, 0.5f},
         {Rgba{128, 0, 50, 255}, Rgba{0, 128, 50, 255}, Rgba{0, 0, 178, 255}, Rgba{128, 128, 178, 255}}},
        {"with a transparent pixel", &holed, {1, 1, 1, 1}, {red, green, blue, under}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto canvas = Canvas("StartView");
        Box(*canvas, "Under", {0, 0}, {1, 1}).AddComponent<UiImage>()->SetColor({0, 0, 100.0f / 255, 1});
        auto& image = Box(*canvas, "RawImage", {0, 0}, {0.5f, 0.5f});
        auto raw = image.AddComponent<UiRawImage>();
        raw->SetTexture(std::make_shared<const Bytes>(Base64Decode(*c.png)), "four.png");
        raw->SetColor(c.colour);
        // First over the lower left quarter, then over the whole screen.
        for (bool whole : {false, true}) {
            SCOPED_TRACE(whole ? "whole screen" : "lower left quarter");
            if (whole) UiRect::Of(image).SetAnchorMax({1, 1});
            frames.Step();
            const float w = whole ? kWidth : kWidth / 2.0f;
            const float h = whole ? kHeight : kHeight / 2.0f;
            const std::array<Rgba, 4> seen{Pixel(w * 0.25f, h * 0.75f), Pixel(w * 0.75f, h * 0.75f),
                                           Pixel(w * 0.25f, h * 0.25f), Pixel(w * 0.75f, h * 0.25f)};
            for (std::size_t q = 0; q < 4; ++q) {
                EXPECT_TRUE(Near(seen[q], c.expected[q].r, c.expected[q].g, c.expected[q].b))
                    << "quarter " << q << ": " << Show(seen[q]);
            }
            if (!whole) {
                EXPECT_TRUE(Near(Pixel(kWidth * 0.75f, kHeight * 0.75f), under.r, under.g, under.b))
                    << "beside the image";
            }
        }
        scene().Destroy(canvas.get());
        frames.Step();
    }
}

// A half-transparent panel over the whole screen darkens each pixel once, whether few or many
// boxes lie under it and whether they overlap.
TEST_F(RenderFixture, HalfTransparentCoverBlendsOnceOverEverythingBelow) {
    for (int boxes : {1, 2, 20}) {
        SCOPED_TRACE(std::to_string(boxes) + " boxes");
        auto below = Canvas("Below");
        Box(*below, "Grey", {0, 0}, {1, 1}).AddComponent<UiImage>()->SetColor({0.4f, 0.4f, 0.4f, 1});
        std::vector<UiBox> red;
        for (int i = 0; i < boxes; ++i) {  // each overlaps the next by a third
            const float x = 0.05f + 0.04f * static_cast<float>(i);
            auto& b = Box(*below, "Red" + std::to_string(i), {x, 0.2f}, {x + 0.06f, 0.4f});
            b.AddComponent<UiImage>()->SetColor({1, 0, 0, 1});
            red.push_back(UiRect::Of(b).ScaledBox());
        }
        auto over = Canvas("Over");
        Box(*over, "Panel", {0, 0}, {1, 1}).AddComponent<UiImage>()->SetColor({0, 0, 1, 0.5f});
        frames.Step();

        std::vector<std::uint8_t> rgba;
        ASSERT_TRUE(display->Target().ReadPixels(rgba));
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const UiVec2 at{static_cast<float>(x) + 0.5f, static_cast<float>(kHeight - 1 - y) + 0.5f};
                bool inRed = false;
                bool onEdge = false;
                for (const UiBox& b : red) {
                    const UiBox grown{b.x - 1, b.y - 1, b.width + 2, b.height + 2};
                    const UiBox shrunk{b.x + 1, b.y + 1, b.width - 2, b.height - 2};
                    inRed = inRed || shrunk.Contains(at);
                    onEdge = onEdge || (grown.Contains(at) && !shrunk.Contains(at));
                }
                if (onEdge && !inRed) continue;
                const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
                const Rgba got{p[0], p[1], p[2], p[3]};
                if (!(inRed ? Near(got, 128, 0, 128) : Near(got, 51, 51, 179))) {
                    if (++wrong == 1) ADD_FAILURE() << "at " << x << ", " << y << ": " << Show(got);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        scene().Destroy(below.get());
        scene().Destroy(over.get());
        frames.Step();
    }
}

// Local scale from the fitter's child-scaling modes: the box shrinks about the pivot.
TEST_F(RenderFixture, LocalScaleShrinksTheDrawnBoxAboutItsPivot) {
    auto canvas = Canvas("Canvas");
    auto& box = Box(*canvas, "Box", {0.25f, 0.25f}, {0.75f, 0.75f});
    box.AddComponent<UiImage>()->SetColor({1, 0, 0, 1});
    box.SetLocalScale({0.5f, 0.5f, 0.5f});
    frames.Step();
    EXPECT_TRUE(Near(Pixel(kWidth * 0.5f, kHeight * 0.5f), 255, 0, 0));
    EXPECT_TRUE(Near(Pixel(kWidth * 0.3f, kHeight * 0.3f), 0, 0, 0)) << "outside the half-size box";
    EXPECT_TRUE(Near(Pixel(kWidth * 0.4f, kHeight * 0.4f), 255, 0, 0));
}

class GuiProbe : public Component {
public:
    GuiRect rect{50, 50, 100, 40};
    int presses = 0;

protected:
    void OnDrawGui() override {
        presses += ImmediateGui::Current().Button(rect, {"ok", ""}, {.textColor = {1, 1, 1, 1}}) ? 1 : 0;
    }
};

TEST_F(RenderFixture, ImmediateGuiButtonTakesAScriptedClickOnce) {
    auto probe = scene().CreateObject("Probe")->AddComponent<GuiProbe>();
    frames.Step();
    // Top-left GUI coordinates; input is y up.
    auto click = [&](float x, float yFromTop) { frames.engine.GetInput().AddClick({x, kHeight - yFromTop}); };
    click(10, 10);
    frames.Step(3);
    EXPECT_EQ(probe->presses, 0);
    click(100, 70);
    frames.Step(3);
    EXPECT_EQ(probe->presses, 1);
    // The button is drawn: something other than the clear colour at its centre.
    EXPECT_NE(Pixel(60, kHeight - 70.0f), (Rgba{0, 0, 0, 255}));
}

}  // namespace
