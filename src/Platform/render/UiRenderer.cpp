#include "Platform/render/UiRenderer.h"

#include <SDL.h>
#include <stb_image.h>
#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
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

// A decoded image, and whether every pixel of it is opaque.
struct Decoded {
    TexturePtr texture;
    bool opaque = false;
};

Decoded Decode(SDL_Renderer* renderer, const Bytes& bytes, const std::string& name) {
    int w = 0;
    int h = 0;
    int n = 0;
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return {};
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    if (!pixels) {
        Log::Warning("texture \"" + name + "\" cannot be decoded: " + stbi_failure_reason());
        return {};
    }
    Decoded decoded{MakeTexture(renderer, pixels, w, h), true};
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; i < count && decoded.opaque; ++i) decoded.opaque = pixels[i * 4 + 3] == 255;
    stbi_image_free(pixels);
    return decoded;
}

std::shared_ptr<const Bytes> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    return std::make_shared<const Bytes>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
}

// The smallest box holding both; an empty box holds nothing.
SDL_FRect Union(const SDL_FRect& a, const SDL_FRect& b) {
    if (!(a.w > 0 && a.h > 0)) return b;
    const float x0 = std::min(a.x, b.x);
    const float y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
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

// Half-transparent boxes on the software renderer: its blended box fill runs a generic loop per
// pixel, while an opaque-format texture of the box's colour copied under an alpha modulation
// takes SDL's surface-alpha blitter, several times faster. Other renderers fill directly.
class TintFills {
public:
    TintFills(SDL_Renderer* renderer, int width, int height)
        : renderer_(renderer), width_(width), height_(height) {
        SDL_RendererInfo info{};
        software_ = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    }

    bool Software() const { return software_; }

    // False when the box is for the ordinary fill.
    bool Fill(const SDL_FRect& r, const UiColor& c) {
        if (!software_) return false;
        // The software renderer's own rounding of a box to pixels, then the part on the target.
        const int x0 = std::max(static_cast<int>(r.x), 0);
        const int y0 = std::max(static_cast<int>(r.y), 0);
        const int x1 = std::min(static_cast<int>(r.x) + static_cast<int>(r.w), width_);
        const int y1 = std::min(static_cast<int>(r.y) + static_cast<int>(r.h), height_);
        if (x1 <= x0 || y1 <= y0) return true;
        SDL_Texture* texture = Of(Channel(c.r), Channel(c.g), Channel(c.b));
        if (!texture) return false;
        SDL_SetTextureAlphaMod(texture, Channel(c.a));
        const SDL_Rect src{0, 0, x1 - x0, y1 - y0};
        const SDL_Rect dst{x0, y0, x1 - x0, y1 - y0};
        return SDL_RenderCopy(renderer_, texture, &src, &dst) == 0;
    }

private:
    static constexpr std::size_t kColours = 4;

    // A target-sized texture of one colour; past kColours the oldest is painted over.
    SDL_Texture* Of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const std::uint32_t pixel = 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
        for (auto& [colour, texture] : textures_) {
            if (colour == pixel) return texture.get();
        }
        if (textures_.size() < kColours) {
            TexturePtr made(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                              width_, height_));
            if (!made) return nullptr;
            SDL_SetTextureBlendMode(made.get(), SDL_BLENDMODE_BLEND);
            textures_.emplace_back(0, std::move(made));
        } else {
            std::rotate(textures_.begin(), textures_.begin() + 1, textures_.end());
        }
        auto& [colour, texture] = textures_.back();
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture.get(), nullptr, &pixels, &pitch) != 0) return nullptr;
        for (int y = 0; y < height_; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                         static_cast<std::ptrdiff_t>(y) * pitch);
            std::fill(row, row + width_, pixel);
        }
        SDL_UnlockTexture(texture.get());
        colour = pixel;
        return texture.get();
    }

    SDL_Renderer* renderer_;
    int width_;
    int height_;
    bool software_ = false;
    std::vector<std::pair<std::uint32_t, TexturePtr>> textures_;
};

// The boxes drawn on a frame since it was cleared, in whole pixels and never smaller than what
// was drawn: outside them the frame still has the clear colour. Past kMax boxes it stops
// counting and knows nothing.
class DrawnBoxes {
public:
    static constexpr std::size_t kMax = 16;

    void Reset() {
        count_ = 0;
        known_ = true;
    }
    bool Known() const { return known_; }

    void Add(const SDL_FRect& r, int width, int height) {
        const SDL_Rect box{std::max(static_cast<int>(std::floor(r.x)), 0),
                           std::max(static_cast<int>(std::floor(r.y)), 0),
                           std::min(static_cast<int>(std::ceil(r.x + r.w)), width),
                           std::min(static_cast<int>(std::ceil(r.y + r.h)), height)};
        if (box.w <= box.x || box.h <= box.y) return;  // x, y, right, bottom
        if (count_ == kMax) {
            known_ = false;
            return;
        }
        boxes_[count_++] = box;
    }

    // Splits the target into bands of rows and calls inside(x0, y0, x1, y1) for each run of a
    // band within the boxes, outside(...) for each run of it outside them; each pixel once.
    template <class In, class Out>
    void Split(int width, int height, In inside, Out outside) const {
        std::array<int, kMax * 2 + 2> edges{};
        std::size_t n = 0;
        edges[n++] = 0;
        edges[n++] = height;
        for (std::size_t i = 0; i < count_; ++i) {
            edges[n++] = boxes_[i].y;
            edges[n++] = boxes_[i].h;
        }
        std::sort(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(n));
        for (std::size_t e = 0; e + 1 < n; ++e) {
            if (edges[e] == edges[e + 1]) continue;
            SplitBand(width, edges[e], edges[e + 1], inside, outside);
        }
    }

private:
    template <class In, class Out>
    void SplitBand(int width, int y0, int y1, In& inside, Out& outside) const {
        std::array<std::pair<int, int>, kMax> runs{};
        std::size_t n = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            if (boxes_[i].y <= y0 && boxes_[i].h >= y1) runs[n++] = {boxes_[i].x, boxes_[i].w};
        }
        std::sort(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(n));
        int x = 0;
        for (std::size_t i = 0; i < n;) {
            auto [begin, end] = runs[i];
            for (++i; i < n && runs[i].first <= end; ++i) end = std::max(end, runs[i].second);
            if (begin > x) outside(x, y0, begin, y1);
            inside(begin, y0, end, y1);
            x = end;
        }
        if (x < width) outside(x, y0, width, y1);
    }

    std::array<SDL_Rect, kMax> boxes_{};  // x, y, right, bottom
    std::size_t count_ = 0;
    bool known_ = true;
};

}  // namespace

struct UiRenderer::Impl {
    explicit Impl(RenderTarget& t)
        : target(t), renderer(t.Renderer()), tints(renderer, t.Width(), t.Height()) {}

    struct Texture {
        std::shared_ptr<const Bytes> bytes;  // keeps the key's address from being reused
        TexturePtr texture;
        bool opaque = false;
        // On the software renderer, an opaque image stretched over a box: the stretch made once
        // at the box's size in the target's format, then copied as it is each frame (a stretch
        // with blending over the whole screen costs 14 ms a frame here, the copy half a ms).
        TexturePtr stretched;
        SDL_Rect stretchedBox{};
    };

    RenderTarget& target;
    SDL_Renderer* renderer;
    std::map<const Bytes*, Texture> textures;
    std::map<std::string, std::shared_ptr<const Bytes>, std::less<>> files;
    std::map<std::string, Bytes, std::less<>> fontFiles;
    std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>> faces;
    TintFills tints;
    float scale = 1;  // pixels per canvas unit in the canvas being drawn
    bool clearPending = false;
    DrawnBoxes drawn;
    Rgba clearColour;

    SDL_FRect ToScreen(const UiBox& b) const {
        const auto h = static_cast<float>(target.Height());
        return {b.x * scale, h - (b.y + b.height) * scale, b.width * scale, b.height * scale};
    }

    bool Covers(const SDL_FRect& r) const {
        return r.x <= 0 && r.y <= 0 && r.x + r.w >= static_cast<float>(target.Width()) &&
               r.y + r.h >= static_cast<float>(target.Height());
    }

    // The frame is one colour until something other than a whole-target fill is drawn: such
    // fills only change that colour, and one clear paints it.
    void FoldIntoClear(const UiColor& c) {
        const unsigned a = Channel(c.a);
        const auto mix = [a](unsigned src, std::uint8_t& dst) {  // the software renderer's arithmetic
            dst = static_cast<std::uint8_t>(src * a / 255 + dst * (255 - a) / 255);
        };
        mix(Channel(c.r), clearColour.r);
        mix(Channel(c.g), clearColour.g);
        mix(Channel(c.b), clearColour.b);
    }

    void FlushClear() {
        if (!clearPending) return;
        clearPending = false;
        drawn.Reset();
        target.Clear(clearColour.r, clearColour.g, clearColour.b);
    }

    void FillBox(const SDL_FRect& r, const UiColor& c) {
        if (c.a < 1 && tints.Fill(r, c)) return;
        SDL_SetRenderDrawBlendMode(renderer, c.a >= 1 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a));
        SDL_RenderFillRectF(renderer, &r);
    }

    // A half-transparent fill over the whole target after a few boxes were drawn: it is blended
    // only over those boxes; elsewhere the frame is the clear colour, so it is painted with the
    // blend of the two, opaque, which costs no reading.
    void CoverDrawnBoxes(const UiColor& c) {
        FoldIntoClear(c);
        const UiColor base{static_cast<float>(clearColour.r) / 255, static_cast<float>(clearColour.g) / 255,
                           static_cast<float>(clearColour.b) / 255, 1};
        const auto box = [](int x0, int y0, int x1, int y1) {
            return SDL_FRect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                             static_cast<float>(y1 - y0)};
        };
        drawn.Split(
            target.Width(), target.Height(),
            [&](int x0, int y0, int x1, int y1) { FillBox(box(x0, y0, x1, y1), c); },
            [&](int x0, int y0, int x1, int y1) { FillBox(box(x0, y0, x1, y1), base); });
    }

    void Fill(const SDL_FRect& r, const UiColor& c) {
        if (!(c.a > 0) || !(r.w > 0) || !(r.h > 0)) return;
        if (Covers(r) && (clearPending || (drawn.Known() && c.a >= 1))) {
            // Nothing drawn so far shows through.
            FoldIntoClear(c);
            clearPending = true;
            return;
        }
        FlushClear();
        if (Covers(r) && drawn.Known()) {
            CoverDrawnBoxes(c);
            return;
        }
        drawn.Add(r, target.Width(), target.Height());
        FillBox(r, c);
    }

    Texture* TextureOf(const UiRawImage& image) {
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
            auto decoded = Decode(renderer, *bytes, image.TextureName());
            it = textures.emplace(bytes.get(), Texture{bytes, std::move(decoded.texture), decoded.opaque})
                     .first;
        }
        return it->second.texture ? &it->second : nullptr;
    }

    // The box in whole pixels as the software renderer rounds it, when it lies on the target.
    std::optional<SDL_Rect> PixelBoxOnTarget(const SDL_FRect& r) const {
        const SDL_Rect box{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                           static_cast<int>(r.h)};
        if (box.x < 0 || box.y < 0 || box.w <= 0 || box.h <= 0 || box.x + box.w > target.Width() ||
            box.y + box.h > target.Height())
            return std::nullopt;
        return box;
    }

    // The image's stretch to the box, made when the box's size changes; none when it cannot be.
    SDL_Texture* StretchedTo(Texture& image, const SDL_Rect& box) {
        if (image.stretched && image.stretchedBox.w == box.w && image.stretchedBox.h == box.h)
            return image.stretched.get();
        image.stretched.reset();
        TexturePtr made(
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, box.w, box.h));
        if (!made) return nullptr;
        SDL_Texture* source = image.texture.get();
        SDL_SetTextureColorMod(source, 255, 255, 255);
        SDL_SetTextureAlphaMod(source, 255);
        SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
        const bool drawn = SDL_SetRenderTarget(renderer, made.get()) == 0 &&
                           SDL_RenderCopy(renderer, source, nullptr, nullptr) == 0;
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_SetTextureBlendMode(source, SDL_BLENDMODE_BLEND);
        if (!drawn) return nullptr;
        SDL_SetTextureBlendMode(made.get(), SDL_BLENDMODE_NONE);
        image.stretched = std::move(made);
        image.stretchedBox = box;
        return image.stretched.get();
    }

    // Blending an opaque image at full alpha gives its own pixels, so it is copied instead, which
    // is several times cheaper on the software renderer; there an untinted one is also stretched
    // once and copied as it is.
    void DrawImage(Texture& image, const UiColor& col, const SDL_FRect& r) {
        SDL_Texture* t = image.texture.get();
        const bool copy = image.opaque && col.a >= 1;
        if (copy && tints.Software() && col.r >= 1 && col.g >= 1 && col.b >= 1) {
            if (auto box = PixelBoxOnTarget(r)) {
                if (SDL_Texture* stretched = StretchedTo(image, *box)) {
                    SDL_RenderCopy(renderer, stretched, nullptr, &*box);
                    return;
                }
            }
        }
        SDL_SetTextureColorMod(t, Channel(col.r), Channel(col.g), Channel(col.b));
        SDL_SetTextureAlphaMod(t, Channel(col.a));
        SDL_SetTextureBlendMode(t, copy ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_RenderCopyF(renderer, t, nullptr, &r);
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
        SDL_FRect ink{};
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
                if (src.w > 0 && src.h > 0) {
                    SDL_RenderCopyF(renderer, atlas, &src, &dst);
                    ink = Union(ink, dst);
                }
                x += g->xadvance;
            }
            begin = end + 1;
        }
        drawn.Add(ink, target.Width(), target.Height());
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
                    FlushClear();
                    DrawText(*text, box);
                } else if (auto* image = dynamic_cast<UiRawImage*>(raw)) {
                    if (Texture* texture = TextureOf(*image)) {
                        FlushClear();
                        DrawImage(*texture, image->Color(), r);
                        drawn.Add(r, target.Width(), target.Height());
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
        clearPending = true;
        clearColour = {0, 0, 0, 255};
        for (auto& root : scene.Roots()) {
            if (root->IsDestroyed() || !root->ActiveSelf()) continue;
            auto canvas = root->GetComponent<UiCanvas>();
            if (!canvas || !canvas->IsActiveAndEnabled()) continue;
            scale = canvas->ScaleFactor();
            DrawObject(*root);
        }
        FlushClear();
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
