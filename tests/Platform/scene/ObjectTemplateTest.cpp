#include "Platform/scene/ObjectTemplate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/scene/ComponentRegistry.h"
#include "Platform/scene/SceneObject.h"
#include "support/FrameHarness.h"

using namespace Platform;
using TestSupport::FrameHarness;

namespace {

std::vector<std::string> g_events;
int g_made = 0;

// Records its creation notification and whether its object's children existed by then.
class Label : public Component {
public:
    Label() { ++g_made; }
    std::string TypeName() const override { return "TemplateTestLabel"; }
    void ApplyFields(const nlohmann::json& fields) {
        text = fields.value("text", "");
        size = fields.value("size", 0);
    }
    std::string text;
    int size = 0;

protected:
    void OnCreated() override {
        g_events.push_back("created " + text + " children=" + std::to_string(Object().Children().size()));
    }
};

class Plain : public Component {
public:
    Plain() { ++g_made; }
};

class ObjectTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_made = 0;
        RegisterComponent<Label>("TemplateTestLabel");
        RegisterComponent<Plain>("TemplateTestPlain");
    }
    void TearDown() override {
        ComponentRegistry::Instance().Unregister("TemplateTestLabel");
        ComponentRegistry::Instance().Unregister("TemplateTestPlain");
        ComponentRegistry::Instance().Unregister("TemplateTestThrows");
    }
    FrameHarness harness;
    Scene& scene = harness.engine.GetScene();
};

constexpr const char* kPanel = R"({
  "name": "Panel",
  "components": [{"type": "TemplateTestLabel", "fields": {"text": "root", "size": 3}}],
  "children": [
    {"name": "Title", "components": [{"type": "TemplateTestLabel", "fields": {"text": "title"}},
                                     {"type": "TemplateTestPlain"}]},
    {"name": "Hidden", "active": false,
     "components": [{"type": "TemplateTestLabel", "fields": {"text": "hidden"}}]}
  ]
})";

TEST_F(ObjectTemplateTest, InstantiatesTreeWithFieldsAndCreationNotifications) {
    auto t = ObjectTemplate::Parse(kPanel, "Panel.mould");
    auto panel = Instantiate(*t);

    ASSERT_EQ(scene.Find("Panel"), panel.get());
    EXPECT_EQ(panel->Parent(), nullptr);
    auto root = panel->GetComponent<Label>();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text, "root");
    EXPECT_EQ(root->size, 3);
    auto* title = panel->FindChild("Title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->Components().size(), 2u);
    EXPECT_TRUE(title->GetComponent<Plain>());
    auto* hidden = panel->FindChild("Hidden");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->ActiveSelf());
    EXPECT_EQ(scene.Find("Panel/Hidden"), nullptr);

    // During the call, with the whole tree already built; the inactive child waits.
    EXPECT_EQ(g_events, (std::vector<std::string>{"created root children=2", "created title children=0"}));
    hidden->SetActive(true);
    EXPECT_EQ(g_events.back(), "created hidden children=0");
}

TEST_F(ObjectTemplateTest, InstantiatesUnderParentAndInactiveRoot) {
    auto parent = scene.CreateObject("StartView");
    auto t = ObjectTemplate::Parse(R"({"name":"Bg","active":false,
        "components":[{"type":"TemplateTestLabel","fields":{"text":"bg"}}]})",
                                   "Bg");
    auto bg = Instantiate(*t, parent.get());
    EXPECT_EQ(bg->Parent(), parent.get());
    EXPECT_EQ(parent->FindChild("Bg"), bg.get());
    EXPECT_FALSE(bg->ActiveSelf());
    EXPECT_TRUE(g_events.empty());
    bg->SetActive(true);
    EXPECT_EQ(g_events, std::vector<std::string>{"created bg children=0"});
}

TEST_F(ObjectTemplateTest, RootWithoutNameTakesTheAssetName) {
    auto t = ObjectTemplate::Parse(R"({"components":[]})", "Game.mould");
    EXPECT_EQ(Instantiate(*t)->Name(), "Game.mould");
}

TEST_F(ObjectTemplateTest, UnknownTypeNamesItAndCreatesNothing) {
    auto parent = scene.CreateObject("StartView");
    auto t = ObjectTemplate::Parse(R"({"name":"Bg",
        "components":[{"type":"TemplateTestLabel"}],
        "children":[{"name":"Deep","components":[{"type":"TemplateTestPlain"},{"type":"NoSuchImage"}]}]})",
                                   "Bg");
    for (SceneObject* p : {static_cast<SceneObject*>(nullptr), parent.get()}) {
        try {
            Instantiate(*t, p);
            FAIL() << "no error";
        } catch (const TemplateError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find("NoSuchImage"), std::string::npos) << what;
            EXPECT_NE(what.find("Bg/Deep"), std::string::npos) << what;
        }
    }
    EXPECT_EQ(scene.Roots().size(), 1u);
    EXPECT_TRUE(parent->Children().empty());
    EXPECT_EQ(g_made, 0);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(ObjectTemplateTest, FailingFactoryCreatesNothing) {
    ComponentRegistry::Instance().Register("TemplateTestThrows", [](const nlohmann::json& fields) {
        if (!fields.contains("needed")) throw std::runtime_error("field \"needed\" missing");
        return std::make_shared<Plain>();
    });
    auto t = ObjectTemplate::Parse(R"({"name":"Root","components":[{"type":"TemplateTestLabel"}],
        "children":[{"name":"Child","components":[{"type":"TemplateTestThrows"}]}]})",
                                   "Root");
    try {
        Instantiate(*t);
        FAIL() << "no error";
    } catch (const TemplateError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("TemplateTestThrows"), std::string::npos) << what;
        EXPECT_NE(what.find("needed"), std::string::npos) << what;
    }
    EXPECT_TRUE(scene.Roots().empty());
    EXPECT_TRUE(g_events.empty());
}

TEST_F(ObjectTemplateTest, TextThatIsNoTemplateFails) {
    const char* cases[] = {
        "{not json",
        "[]",
        R"({"name": 5})",
        R"({"active": "yes"})",
        R"({"components": {}})",
        R"({"components": [{"fields": {}}]})",
        R"({"components": [{"type": ""}]})",
        R"({"components": [{"type": "X", "fields": []}]})",
        R"({"children": [{"components": []}]})",
        R"({"children": {}})",
    };
    for (const char* text : cases) {
        EXPECT_THROW(ObjectTemplate::Parse(text, "T"), TemplateError) << text;
    }
}

TEST_F(ObjectTemplateTest, LaterRegistrationReplacesEarlier) {
    auto& registry = ComponentRegistry::Instance();
    registry.Register("TemplateTestLabel", [](const nlohmann::json&) {
        auto label = std::make_shared<Label>();
        label->text = "replaced";
        return label;
    });
    auto t = ObjectTemplate::Parse(
        R"({"name":"A","components":[{"type":"TemplateTestLabel","fields":{"text":"x"}}]})", "A");
    EXPECT_EQ(Instantiate(*t)->GetComponent<Label>()->text, "replaced");
    registry.Unregister("TemplateTestLabel");
    EXPECT_FALSE(registry.Has("TemplateTestLabel"));
    EXPECT_THROW(Instantiate(*t), TemplateError);
}

}  // namespace
