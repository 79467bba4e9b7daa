#include "Base/Scripts/AspectRatioFitterDll.h"

#include <cmath>
#include <limits>

#include "Platform/host/Application.h"
#include "Platform/scene/ComponentRegistry.h"
#include "Platform/scene/Scene.h"
#include "Platform/scene/SceneObject.h"

using Platform::UiAxis;
using Platform::UiDrivenProperty;
using Platform::UiRect;
using Platform::UiVec2;

namespace {

bool Finite(float v) {
    return std::isfinite(v);
}

const bool registered = [] {
    Platform::RegisterComponent<AspectRatioFitterDll>("AspectRatioFitterDll");
    return true;
}();

}  // namespace

AspectRatioFitterDll::AspectRatioFitterDll() {
    m_AspectRatio = 1.0f;
}

void AspectRatioFitterDll::aspectMode(AspectMode value) {
    if (SetStruct(m_AspectMode, value)) UpdateRect();
}

void AspectRatioFitterDll::aspectRatio(float value) {
    if (SetStruct(m_AspectRatio, value)) UpdateRect();
}

void AspectRatioFitterDll::ApplyFields(const nlohmann::json& fields) {
    if (auto it = fields.find("m_AspectMode"); it != fields.end() && it->is_number_integer()) {
        auto v = it->get<std::int64_t>();
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
            m_AspectMode = static_cast<AspectMode>(static_cast<std::int32_t>(v));
    }
    if (auto it = fields.find("m_AspectRatio"); it != fields.end() && it->is_number())
        m_AspectRatio = it->get<float>();
}

void AspectRatioFitterDll::OnCreated() {
    // One fitter per object: a second one would fight the first over the same rectangle.
    if (DropIfNotFirstOfItsType()) return;
    UiRect::Of(Object());
}

void AspectRatioFitterDll::OnEnabled() {
    UpdateRect();
}

void AspectRatioFitterDll::OnDisabled() {
    m_Tracker.Clear();
    if (auto* rect = rectTransform()) Platform::UiLayout::RequestRebuild(*rect);
}

void AspectRatioFitterDll::OnRectSizeChanged() {
    UpdateRect();
}

void AspectRatioFitterDll::OnFrame() {
    if (m_DelayedSetDirty) {
        m_DelayedSetDirty = false;
        UpdateRect();
    }
}

UiRect* AspectRatioFitterDll::rectTransform() {
    if (auto rect = m_Rect.lock(); rect && !rect->IsDestroyed() && rect->HasObject()) return rect.get();
    if (!HasObject()) return nullptr;
    auto rect = Object().GetComponent<UiRect>();
    m_Rect = rect;
    return rect.get();
}

UiVec2 AspectRatioFitterDll::GetParentSize() {
    auto* rect = rectTransform();
    auto* parent = rect ? rect->ParentRect() : nullptr;
    if (!parent || parent->IsDestroyed()) return {0, 0};
    return parent->Size();
}

float AspectRatioFitterDll::GetSizeDeltaToProduceSize(float size, int axis) {
    auto* rect = rectTransform();
    return size - GetParentSize()[axis] * (rect->AnchorMax()[axis] - rect->AnchorMin()[axis]);
}

bool AspectRatioFitterDll::isEditing() const {
    auto* app = Platform::Application::CurrentOrNull();
    return app && app->IsInAuthoringTool();
}

void AspectRatioFitterDll::ScaleChildren(float height) {
    const float s = height / m_AspectRatio;  // once, before the loop
    if (!Finite(s)) return;
    for (const auto& child : Object().Children()) child->SetLocalScale({s, s, s});
}

void AspectRatioFitterDll::FitToParent(Platform::UiRect& rect) {
    const float r = m_AspectRatio;
    const UiVec2 parent = GetParentSize();
    const bool wider = parent.y * r < parent.x;
    const bool fit = m_AspectMode == AspectMode::FitInParent;
    // With the anchors about to stretch over the parent, a span of 1 on both axes.
    UiVec2 delta{0, 0};
    if (wider != fit) {
        delta.y = parent.x / r - parent.y;
    } else {
        delta.x = parent.y * r - parent.x;
    }
    if (!Finite(delta.x) || !Finite(delta.y)) return;
    m_Tracker.Add(
        this, rect,
        UiDrivenProperty::Anchors | UiDrivenProperty::AnchoredPosition | UiDrivenProperty::SizeDelta);
    rect.SetAnchorMin({0, 0});
    rect.SetAnchorMax({1, 1});
    rect.SetAnchoredPosition({0, 0});
    // Read under the anchors just set, as the size-delta formula asks.
    if (wider != fit) {
        delta = {0, GetSizeDeltaToProduceSize(parent.x / r, 1)};
    } else {
        delta = {GetSizeDeltaToProduceSize(parent.y * r, 0), 0};
    }
    rect.SetSizeDelta(delta);
}

void AspectRatioFitterDll::UpdateRect() {
    if (!IsActiveAndEnabled()) return;
    m_Tracker.Clear();
    auto* rect = rectTransform();
    if (!rect) return;
    const float r = m_AspectRatio;
    switch (m_AspectMode) {
        case AspectMode::WidthControlsHeight: {
            const float height = rect->Size().x / r;
            if (!Finite(height)) return;
            m_Tracker.Add(this, *rect, UiDrivenProperty::SizeDeltaY);
            rect->SetSizeWithCurrentAnchors(UiAxis::Vertical, height);
            return;
        }
        case AspectMode::HeightControlsWidth: {
            const float width = rect->Size().y * r;
            if (!Finite(width)) return;
            m_Tracker.Add(this, *rect, UiDrivenProperty::SizeDeltaX);
            rect->SetSizeWithCurrentAnchors(UiAxis::Horizontal, width);
            return;
        }
        case AspectMode::FitInParent:
        case AspectMode::EnvelopeParent:
            FitToParent(*rect);
            return;
        case AspectMode::ScaleChildrenWithHeight:
            if (isEditing()) return;
            ScaleChildren(rect->Size().y);
            return;
        case AspectMode::ScaleChildrenWithHeightIn: {
            if (isEditing()) return;
            const float h = rect->Size().y;
            if (h >= r) return;
            ScaleChildren(h);
            return;
        }
        case AspectMode::None:
        default:
            return;
    }
}
