#include "Platform/render/UiRenderer.h"

#include <SDL.h>
#include <stb_image.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/core/Log.h"
#include "Platform/scene/Scene.h"
#include "Platform/scene/SceneObject.h"
#include "Platform/ui/BuiltinFont.h"
#include "Platform/ui/UiCanvas.h"
#include "Platform/ui/UiGraphic.h"
#include "Platform/ui/UiRect.h"
#include "Platform/ui/UiSlider.h"
#include "Platform/ui/UiText.h"

namespace Platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The slider's look: a dark track and a light fill.
constexpr UiColor kTrack{0.15f, 0.15f, 0.18f, 1};
constexpr UiColor kFill{0.30f, 0.75f, 0.40f, 1};
// Latin-1 without the control characters; other characters are skipped.
constexpr int kFirstGlyph = 32;
constexpr int kGlyphCount = 224;

std::uint8_t Channel(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255));
}

struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

TexturePtr MakeTexture(SDL_Renderer* renderer, const std::uint8_t* rgba, int w, int h) {
    TexturePtr texture(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h));
    if (!texture) return nullptr;
    SDL_UpdateTexture(texture.get(), nullptr, rgba, w * 4);
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    return texture;
}

TexturePtr Decode(SDL_Renderer* renderer, const Bytes& bytes, const std::string& name) {
    int w = 0;
    int h = 0;
    int n = 0;
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    if (!pixels) {
        Log::Warning("texture \"" + name + "\" cannot be decoded: " + stbi_failure_reason());
        return nullptr;
    }
    auto texture = MakeTexture(renderer, pixels, w, h);
    stbi_image_free(pixels);
    return texture;
}

std::shared_ptr<const Bytes> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    return std::make_shared<const Bytes>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
}

// One font file at one pixel size, its glyphs packed into one texture.
struct FontFace {
    TexturePtr atlas;
    std::vector<stbtt_packedchar> glyphs = std::vector<stbtt_packedchar>(kGlyphCount);
    float ascent = 0;
    float lineHeight = 0;
};

// The next code point of UTF-8 text; a broken sequence gives U+FFFD and moves one byte.
std::uint32_t NextCodePoint(const std::string& s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    const std::size_t extra = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    std::uint32_t cp = c & (0x3Fu >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3Fu);
    }
    i += extra + 1;
    return cp;
}

const stbtt_packedchar* GlyphOf(const FontFace& face, std::uint32_t cp) {
    if (cp < kFirstGlyph || cp >= static_cast<std::uint32_t>(kFirstGlyph + kGlyphCount)) return nullptr;
    return &face.glyphs[cp - kFirstGlyph];
}

float LineWidth(const FontFace& face, const std::string& text, std::size_t begin, std::size_t end) {
    float width = 0;
    for (std::size_t i = begin; i < end;) {
        if (auto* g = GlyphOf(face, NextCodePoint(text, i))) width += g->xadvance;
    }
    return width;
}

}  // namespace

struct UiRenderer::Impl {
    explicit Impl(RenderTarget& t) : target(t), renderer(t.Renderer()) {}

    struct Texture {
        std::shared_ptr<const Bytes> bytes;  // keeps the key's address from being reused
        TexturePtr texture;
    };

    RenderTarget& target;
    SDL_Renderer* renderer;
    std::map<const Bytes*, Texture> textures;
    std::map<std::string, std::shared_ptr<const Bytes>, std::less<>> files;
    std::map<std::string, Bytes, std::less<>> fontFiles;
    std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>> faces;
    float scale = 1;  // pixels per canvas unit in the canvas being drawn

    SDL_FRect ToScreen(const UiBox& b) const {
        const auto h = static_cast<float>(target.Height());
        return {b.x * scale, h - (b.y + b.height) * scale, b.width * scale, b.height * scale};
    }

    void Fill(const SDL_FRect& r, const UiColor& c) {
        if (!(c.a > 0) || !(r.w > 0) || !(r.h > 0)) return;
        SDL_SetRenderDrawBlendMode(renderer, c.a >= 1 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a));
        SDL_RenderFillRectF(renderer, &r);
    }

    SDL_Texture* TextureOf(const UiRawImage& image) {
        std::shared_ptr<const Bytes> bytes = image.Texture();
        if (!bytes && !image.TextureName().empty()) {
            auto it = files.find(image.TextureName());
            if (it == files.end()) {
                // A name without bytes is a file; tried once, a missing one stays missing.
                it = files.emplace(image.TextureName(), ReadFile(image.TextureName())).first;
            }
            bytes = it->second;
        }
        if (!bytes) return nullptr;
        auto it = textures.find(bytes.get());
        if (it == textures.end()) {
            it = textures.emplace(bytes.get(), Texture{bytes, Decode(renderer, *bytes, image.TextureName())})
                     .first;
        }
        return it->second.texture.get();
    }

    const FontFace* FaceOf(const std::string& fontName, int pixelSize) {
        auto key = std::make_pair(fontName, pixelSize);
        if (auto it = faces.find(key); it != faces.end()) return it->second.get();
        auto& slot = faces[key];  // a face that cannot be made stays empty, so it is tried once
        auto path = BuiltinFont::Path(fontName);
        if (!path || pixelSize <= 0 || pixelSize > 512) return nullptr;
        auto fileIt = fontFiles.find(*path);
        if (fileIt == fontFiles.end()) {
            auto data = ReadFile(*path);
            if (!data) return nullptr;
            fileIt = fontFiles.emplace(*path, *data).first;
        }
        const Bytes& file = fileIt->second;
        stbtt_fontinfo info;
        if (!stbtt_InitFont(&info, file.data(), stbtt_GetFontOffsetForIndex(file.data(), 0))) return nullptr;
        auto face = std::make_unique<FontFace>();
        const float fontScale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(pixelSize));
        int ascent = 0;
        int descent = 0;
        int gap = 0;
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
        face->ascent = static_cast<float>(ascent) * fontScale;
        face->lineHeight = static_cast<float>(ascent - descent + gap) * fontScale;
        int side = 256;
        while (side < 4096 && side * side < kGlyphCount * (pixelSize + 4) * (pixelSize + 4) * 3 / 2)
            side *= 2;
        std::vector<std::uint8_t> alpha(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
        stbtt_pack_context pack;
        if (!stbtt_PackBegin(&pack, alpha.data(), side, side, 0, 1, nullptr)) return nullptr;
        stbtt_PackSetOversampling(&pack, 1, 1);
        const int packed = stbtt_PackFontRange(&pack, file.data(), 0, static_cast<float>(-pixelSize),
                                               kFirstGlyph, kGlyphCount, face->glyphs.data());
        stbtt_PackEnd(&pack);
        if (!packed) return nullptr;
        std::vector<std::uint8_t> rgba(alpha.size() * 4, 255);
        for (std::size_t i = 0; i < alpha.size(); ++i) rgba[i * 4 + 3] = alpha[i];
        face->atlas = MakeTexture(renderer, rgba.data(), side, side);
        if (!face->atlas) return nullptr;
        slot = std::move(face);
        return slot.get();
    }

    void DrawText(const UiText& text, const UiBox& box) {
        const UiColor& c = text.Color();
        if (text.Text().empty() || !(c.a > 0)) return;
        const int pixelSize = static_cast<int>(std::lround(static_cast<float>(text.FontSize()) * scale));
        const FontFace* face = FaceOf(text.FontName(), pixelSize);
        if (!face) return;
        const std::string& s = text.Text();
        const int lines = 1 + static_cast<int>(std::count(s.begin(), s.end(), '\n'));
        const SDL_FRect r = ToScreen(box);
        const int align = static_cast<int>(text.Alignment());
        const int column = align % 3;  // left, centre, right
        const int row = align / 3;     // upper, middle, lower
        const float blockHeight = face->lineHeight * static_cast<float>(lines);
        float top = r.y;
        if (row == 1) top = r.y + (r.h - blockHeight) / 2;
        if (row == 2) top = r.y + r.h - blockHeight;
        SDL_Texture* atlas = face->atlas.get();
        SDL_SetTextureColorMod(atlas, Channel(c.r), Channel(c.g), Channel(c.b));
        SDL_SetTextureAlphaMod(atlas, Channel(c.a));
        std::size_t begin = 0;
        for (int line = 0; line < lines; ++line) {
            std::size_t end = s.find('\n', begin);
            if (end == std::string::npos) end = s.size();
            const float width = LineWidth(*face, s, begin, end);
            float x = r.x;
            if (column == 1) x = r.x + (r.w - width) / 2;
            if (column == 2) x = r.x + r.w - width;
            const float baseline =
                std::round(top + face->ascent + face->lineHeight * static_cast<float>(line));
            x = std::round(x);
            for (std::size_t i = begin; i < end;) {
                const stbtt_packedchar* g = GlyphOf(*face, NextCodePoint(s, i));
                if (!g) continue;
                SDL_Rect src{g->x0, g->y0, g->x1 - g->x0, g->y1 - g->y0};
                SDL_FRect dst{x + g->xoff, baseline + g->yoff, g->xoff2 - g->xoff, g->yoff2 - g->yoff};
                if (src.w > 0 && src.h > 0) SDL_RenderCopyF(renderer, atlas, &src, &dst);
                x += g->xadvance;
            }
            begin = end + 1;
        }
    }

    void DrawSlider(const UiSlider& slider, const SDL_FRect& r) {
        Fill(r, kTrack);
        SDL_FRect filled = r;
        filled.w = r.w * slider.Value();
        Fill(filled, kFill);
    }

    void DrawObject(SceneObject& object) {
        auto rect = object.GetComponent<UiRect>();
        if (rect) {
            const UiBox box = rect->ScaledBox();
            const SDL_FRect r = ToScreen(box);
            for (auto& c : object.Components()) {
                if (!c->IsActiveAndEnabled()) continue;
                Component* raw = c.get();
                if (auto* text = dynamic_cast<UiText*>(raw)) {
                    DrawText(*text, box);
                } else if (auto* image = dynamic_cast<UiRawImage*>(raw)) {
                    if (SDL_Texture* t = TextureOf(*image)) {
                        const UiColor& col = image->Color();
                        SDL_SetTextureColorMod(t, Channel(col.r), Channel(col.g), Channel(col.b));
                        SDL_SetTextureAlphaMod(t, Channel(col.a));
                        SDL_RenderCopyF(renderer, t, nullptr, &r);
                    } else {
                        Fill(r, image->Color());
                    }
                } else if (auto* graphic = dynamic_cast<UiGraphic*>(raw)) {
                    Fill(r, graphic->Color());
                } else if (auto* slider = dynamic_cast<UiSlider*>(raw)) {
                    DrawSlider(*slider, r);
                }
            }
        }
        for (auto& child : object.Children()) {
            if (!child->IsDestroyed() && child->ActiveSelf()) DrawObject(*child);
        }
    }

    void Draw(Scene& scene) {
        // Textures whose bytes only this cache still holds are no longer shown by anything.
        std::erase_if(textures, [](const auto& entry) { return entry.second.bytes.use_count() == 1; });
        for (auto& root : scene.Roots()) {
            if (root->IsDestroyed() || !root->ActiveSelf()) continue;
            auto canvas = root->GetComponent<UiCanvas>();
            if (!canvas || !canvas->IsActiveAndEnabled()) continue;
            scale = canvas->ScaleFactor();
            DrawObject(*root);
        }
    }
};

UiRenderer::UiRenderer(RenderTarget& target) : impl_(std::make_unique<Impl>(target)) {}

UiRenderer::~UiRenderer() = default;

void UiRenderer::Draw(Scene& scene) {
    impl_->Draw(scene);
}

std::size_t UiRenderer::TextureCount() const {
    std::size_t faces = 0;
    for (auto& [key, face] : impl_->faces) faces += face != nullptr;
    return impl_->textures.size() + faces;
}

}  // namespace Platform
