// AspectRatioFitterDll: a layout component of the retained UI. It keeps its own rectangle at an
// aspect ratio (the height follows the width or the width the height), fits it inside or around
// its parent's rectangle, or scales its direct children with its own height. It re-applies its
// mode when enabled, when its rectangle changes size, when the mode or ratio is set to a different
// value, on SetDirty, and once in the next frame after m_DelayedSetDirty was set.
//
// An application that would give a size or scale that is infinite or NaN (a ratio of 0, a NaN
// ratio or size) is skipped: the tracker is cleared and nothing else changes, so the rectangle
// model never holds a non-finite value.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/scene/Component.h"
#include "Platform/ui/UiDrivenProperties.h"
#include "Platform/ui/UiGeometry.h"
#include "Platform/ui/UiLayout.h"
#include "Platform/ui/UiRect.h"

class AspectRatioFitterDll : public Platform::Component, public Platform::UiLayoutController {
public:
    enum class AspectMode : std::int32_t {
        None = 0,
        WidthControlsHeight = 1,
        HeightControlsWidth = 2,
        FitInParent = 3,
        EnvelopeParent = 4,
        ScaleChildrenWithHeight = 5,
        ScaleChildrenWithHeightIn = 6,
    };

    // Public because the component registry makes it; nothing else should construct one.
    AspectRatioFitterDll();

    std::string TypeName() const override { return "AspectRatioFitterDll"; }

    AspectMode aspectMode() const { return m_AspectMode; }
    void aspectMode(AspectMode value);
    float aspectRatio() const { return m_AspectRatio; }
    // Stored without bound; see the note on non-finite results above.
    void aspectRatio(float value);

    // Stores newValue unless it equals currentValue; true when it stored. Floats compare by value
    // with 0 equal to -0 and a NaN equal to a NaN.
    template <class T>
    static bool SetStruct(T& currentValue, T newValue) {
        if (SameValue(currentValue, newValue)) return false;
        currentValue = newValue;
        return true;
    }

    // Layout passes: this component applies its mode on its own notifications, not here.
    void SetLayoutHorizontal() override {}
    void SetLayoutVertical() override {}

    // The template's stored fields: "m_AspectMode" (integer) and "m_AspectRatio" (number).
    void ApplyFields(const nlohmann::json& fields);

    // For tests and the scene: whether the next frame re-applies, and the tracker's state.
    bool DelayedSetDirty() const { return m_DelayedSetDirty; }
    void SetDelayedSetDirty(bool value) { m_DelayedSetDirty = value; }
    const Platform::UiDrivenProperties& Tracker() const { return m_Tracker; }

protected:
    void OnCreated() override;
    void OnEnabled() override;
    void OnDisabled() override;
    void OnRectSizeChanged() override;
    void OnFrame() override;

    void SetDirty() { UpdateRect(); }

private:
    template <class T>
    static bool SameValue(const T& a, const T& b) {
        if constexpr (std::floating_point<T>) {
            return a == b || (std::isnan(a) && std::isnan(b));
        } else {
            return a == b;
        }
    }

    Platform::UiRect* rectTransform();
    void UpdateRect();
    Platform::UiVec2 GetParentSize();
    float GetSizeDeltaToProduceSize(float size, int axis);
    bool isEditing() const;
    void ScaleChildren(float height);
    // The fitting modes: the rectangle stretched over its parent at the ratio, inside or around it.
    void FitToParent(Platform::UiRect& rect);

    AspectMode m_AspectMode = AspectMode::None;
    float m_AspectRatio = 1.0f;
    std::weak_ptr<Platform::UiRect> m_Rect;
    bool m_DelayedSetDirty = false;
    Platform::UiDrivenProperties m_Tracker;
};
