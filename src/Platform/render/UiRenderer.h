// UiRenderer: draws the retained UI of a scene onto a render target in the frame's render step.
// Root canvases in scene order, and in each the objects depth-first, so children cover their
// parents and later siblings cover earlier ones (the order UiHitTest picks clicks in). Images are
// filled boxes, raw images their texture (PNG or JPEG, decoded once and kept while the bytes
// live) tinted by their colour, or a filled box without one; texts are drawn with the built-in
// fonts at their size, colour and alignment; a slider shows its value as a filled share of its
// width from the left. Boxes include the objects' local scales.
//
// A frame costs little more than its clear: fills over the whole target before anything else
// only change the clear colour, and a half-transparent one over a few drawn boxes is blended
// over those boxes alone (elsewhere the result is known and painted opaque). An opaque image at
// full alpha is copied rather than blended; on the software renderer an untinted one is
// stretched to its box once and copied as it is each frame.
#pragma once

#include <cstddef>
#include <memory>

#include "Platform/render/RenderTarget.h"

namespace Platform {

class Scene;

class UiRenderer {
public:
    explicit UiRenderer(RenderTarget& target);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // Clears the target to black and draws the scene's UI on it.
    void Draw(Scene& scene);
    // Textures and glyph atlases held now; textures whose bytes are gone leave at the next Draw.
    std::size_t TextureCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
