#!/usr/bin/python3
# Renders the program's icons from the two drawings in ui/public: the page's
# PNG icons, the desktop icon theme folder, and the window's default icon as
# raw RGBA bytes for the program. Run by hand after a drawing changes (the
# PNGs are committed; the build does not need a renderer):
#   /usr/bin/python3 scripts/render-icons.py
# Needs GdkPixbuf's SVG loader (python3-gi, gir1.2-gdkpixbuf-2.0, librsvg2-common).
import os
import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PUBLIC = os.path.join(ROOT, "ui", "public")
ICONS = os.path.join(ROOT, "app", "icons")
MARK = os.path.join(PUBLIC, "brand-mark.svg")
BACKGROUND = 0x0B1A4A


def render(svg, w, h=None):
    return GdkPixbuf.Pixbuf.new_from_file_at_scale(svg, w, h or w, False)


def save(pixbuf, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    pixbuf.savev(path, "png", ["compression"], ["9"])


def opaque(pixbuf):
    # Touch icons have no transparency: the mark on the theme colour.
    w, h = pixbuf.get_width(), pixbuf.get_height()
    out = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, w, h)
    out.fill((BACKGROUND << 8) | 0xFF)
    pixbuf.composite(out, 0, 0, w, h, 0, 0, 1, 1, GdkPixbuf.InterpType.BILINEAR, 255)
    return out


save(render(MARK, 32), os.path.join(PUBLIC, "favicon-32.png"))
save(opaque(render(MARK, 180)), os.path.join(PUBLIC, "apple-touch-icon.png"))
save(render(MARK, 192), os.path.join(PUBLIC, "icon-192.png"))
save(render(MARK, 512), os.path.join(PUBLIC, "icon-512.png"))
save(opaque(render(os.path.join(ICONS, "og-image.svg"), 1200, 630)), os.path.join(PUBLIC, "og-image.png"))

for size in (16, 24, 32, 48, 64, 128, 256, 512):
    save(render(MARK, size), os.path.join(ICONS, "hicolor", f"{size}x{size}", "apps", "org.ostrel.velmora.png"))

# The window's default icon: 32 by 32 pixels of 8-bit RGBA, 4096 bytes.
icon = render(MARK, 32)
assert icon.get_has_alpha() and icon.get_rowstride() == 128
data = icon.get_pixels()
with open(os.path.join(ROOT, "app", "gtk", "window_icon.inc"), "w") as f:
    f.write("// 32 by 32 RGBA pixels of ui/public/brand-mark.svg, written by scripts/render-icons.py.\n")
    for i in range(0, len(data), 32):
        f.write(",".join(str(b) for b in data[i:i + 32]) + ",\n")
