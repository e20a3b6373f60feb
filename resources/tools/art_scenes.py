"""The program's illustrations and empty states, for resources/tools/make_art.py: line drawings
in the accent and the greys on white, one 2 px line on whole pixels, a light ground under each
object; no text (the layouts write it), except the usage steps, whose picture is the whole page
and carries its own captions."""
from art_pictures import (ACCENT, GOLD, GREY_FILL, GREY_LINE, SW, TINT, WHITE, badge_check, badge_coin, badge_fail,
                          badge_plus, badge_shield, circle, ellipse, g, glyph, ground, line, path, rect, sheet, svg, text)

MID_GREY = "#aab4c3"


def frame_rect(x, y, w, h, stroke, fill="none", rx=4):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{fill}" stroke="{stroke}" '
            f'stroke-width="{SW}"/>')


def glyph_at(name, cx, cy, size, color):
    k = size / 16
    return g(cx - size / 2, cy - size / 2, glyph(name, color, SW / k), k)


def person(cx, cy, s=1.0, stroke=ACCENT, fill=TINT):
    """A bust: head and shoulders, cy at the head's centre."""
    return [path(f"M{cx - 24 * s} {cy + 44 * s} C{cx - 22 * s} {cy + 26 * s} {cx - 12 * s} {cy + 20 * s} {cx} {cy + 20 * s} "
                 f"C{cx + 12 * s} {cy + 20 * s} {cx + 22 * s} {cy + 26 * s} {cx + 24 * s} {cy + 44 * s} Z", stroke, SW, fill),
            circle(cx, cy, 13 * s, fill, stroke, SW)]


def cloud(cx, cy, stroke, fill):
    """Three arcs over a flat base, cy on the base's level minus 16."""
    b = cy + 24
    return path(f"M{cx - 46} {b} A20 20 0 0 1 {cx - 38} {cy - 8} A30 30 0 0 1 {cx + 18} {cy - 18} "
                f"A22 22 0 0 1 {cx + 46} {b} Z", stroke, SW, fill)


def empty_state(kind, w=200, h=140):
    cx = w // 2
    items = [ground(cx, 124, 72)]
    if kind == "no_login":
        items += person(cx, 50)
        items += [circle(cx + 26, 94, 13, WHITE, ACCENT, SW), glyph_at("lock", cx + 26, 94, 16, ACCENT)]
    elif kind == "error":
        items += sheet(cx - 28, 24, 56, 76, MID_GREY, WHITE, 14, 4)
        items += badge_fail(cx + 26, 94, 13)
    elif kind == "no_msg":
        items += [path(f"M{cx - 44} 78 L{cx - 30} 44 H{cx + 30} L{cx + 44} 78 V108 H{cx - 44} Z", MID_GREY, SW, WHITE),
                  path(f"M{cx - 44} 78 H{cx - 18} C{cx - 18} 90 {cx + 18} 90 {cx + 18} 78 H{cx + 44}", MID_GREY, SW),
                  line([(cx - 20, 28), (cx - 14, 36)], GREY_LINE, SW), line([(cx, 22), (cx, 32)], GREY_LINE, SW),
                  line([(cx + 20, 28), (cx + 14, 36)], GREY_LINE, SW)]
    elif kind == "net_error":
        items += [cloud(cx, 62, MID_GREY, WHITE), path(f"M{cx - 4} 46 L{cx + 6} 58 L{cx - 6} 64 L{cx + 4} 86", MID_GREY, SW)]
        items += badge_fail(cx + 34, 94, 13)
    elif kind == "login":
        items += person(cx - 10, 46)
        items += [circle(cx + 28, 88, 13, ACCENT, WHITE, SW), glyph_at("key", cx + 28, 88, 16, WHITE)]
    return svg(w, h, items)


def small_fail(size=16):
    return svg(size, size, [circle(8, 8, 7, "#fc6053"), line([(8, 4.5), (8, 9)], WHITE, 1.6), circle(8, 11.5, 1, WHITE)])


def warning(size=32):
    c = size / 2
    return svg(size, size, [circle(c, c, c, GOLD), line([(c, c - 8), (c, c + 2)], WHITE, 3), circle(c, c + 7.5, 1.8, WHITE)])


def done_disc(size=40):
    c = size / 2
    return svg(size, size, [circle(c, c, c, ACCENT),
                            line([(c - 8, c), (c - 2.5, c + 5.5), (c + 8.5, c - 5.5)], WHITE, 3)])


def doc_complete(w=120, h=120):
    items = [ground(60, 108, 44)] + sheet(34, 14, 48, 64, ACCENT, WHITE, 12, 4)
    items += badge_check(78, 74, 16)
    return svg(w, h, items)


def drag_image(w=160, h=120):
    items = [ground(80, 108, 60),
             path("M30 70 L44 50 H116 L130 70 V100 H30 Z", MID_GREY, SW, WHITE),
             path("M30 70 H60 C60 80 100 80 100 70 H130", MID_GREY, SW)]
    items += sheet(64, 8, 32, 42, ACCENT, WHITE, 9, 2)
    items += [line([(80, 54), (80, 66)], ACCENT, SW), line([(75, 61), (80, 66), (85, 61)], ACCENT, SW)]
    return svg(w, h, items)


def add_file(kind, w=96, h=80):
    items = [ground(48, 72, 32)] + sheet(30, 6, 36, 48, ACCENT, WHITE, 10, 3)
    items += badge_plus(64, 52, 11) if kind == "free" else badge_coin(64, 52, 11)
    return svg(w, h, items)


def step_disc(cx, cy, r, name, on=True):
    return [circle(cx, cy, r, ACCENT if on else WHITE, ACCENT, SW), glyph_at(name, cx, cy, r * 1.1, WHITE if on else ACCENT)]


def guide(w=560, h=340):
    """The first-run guide: a picture over four steps on a line (their names are the layout's)."""
    items = [rect(0, 0, w, h, WHITE, rx=8), rect(0, 0, w, 150, "#f5f8ff", rx=8), rect(0, 142, w, 8, "#f5f8ff")]
    cx = w // 2
    items += [ground(cx, 132, 90)]
    items += sheet(cx - 64, 30, 60, 80, MID_GREY, WHITE, 14, 5)
    items += [path(f"M{cx + 28} 36 L{cx + 62} 48 V74 C{cx + 62} 96 {cx + 48} 110 {cx + 28} 118 "
                   f"C{cx + 8} 110 {cx - 6} 96 {cx - 6} 74 V48 Z", ACCENT, SW, TINT),
              line([(cx + 14, 76), (cx + 24, 86), (cx + 44, 66)], ACCENT, SW)]
    xs = [cx - 180, cx - 60, cx + 60, cx + 180]
    items.append(line([(xs[0], 200), (xs[-1], 200)], GREY_LINE, SW))
    for i, (x, name) in enumerate(zip(xs, ("page_lines", "data", "lock", "shield_check"))):
        items += step_disc(x, 200, 18, name, i == 0)
    return svg(w, h, items)


USAGE_CAPTIONS = {
    "open": ("1  添加文档", "拖入或选择 PDF、Office、图片、文本"),
    "set": ("2  设置保护", "密码、水印、有效期、权限等选项"),
    "done": ("3  生成并分享", "得到链接和二维码，或存为本地文件"),
}


def usage_steps(w=720, h=250):
    """Three protection steps side by side with arrows between, each captioned (the settings'
    usage page)."""
    items = []
    for i, (art, x) in enumerate((("open", 120), ("set", 360), ("done", 600))):
        title, detail = USAGE_CAPTIONS[art]
        items += [rect(x - 100, 10, 200, 230, GREY_FILL, rx=8), ground(x, 160, 60),
                  text(x, 196, title, 16, "#333333"), text(x, 222, detail, 11, "#666666", weight="normal")]
        if art == "open":
            items += sheet(x - 26, 40, 52, 70, ACCENT, WHITE, 13, 4)
            items += badge_plus(x + 24, 110, 14)
        elif art == "set":
            items += [frame_rect(x - 44, 40, 88, 90, MID_GREY, WHITE, 6)]
            for k, on in enumerate((True, False, True)):
                y = 62 + k * 24
                items += [rect(x - 30, y - 6, 12, 12, ACCENT if on else WHITE, rx=3).replace("/>", f' stroke="{ACCENT}" stroke-width="{SW}"/>'),
                          line([(x - 8, y), (x + 30, y)], GREY_LINE, SW)]
        else:
            items += sheet(x - 26, 40, 52, 70, ACCENT, WHITE, 13, 4)
            items += badge_shield(x + 24, 110, 14)
        if i < 2:
            ax = x + 120
            items += [line([(ax - 8, 100), (ax + 8, 100)], ACCENT, SW), line([(ax + 2, 94), (ax + 8, 100), (ax + 2, 106)], ACCENT, SW)]
    return svg(w, h, items)


def receipt_email(w=240, h=160):
    items = [rect(0, 0, w, h, GREY_FILL, rx=8), ground(120, 146, 80),
             frame_rect(56, 48, 128, 88, MID_GREY, WHITE, 6), path("M58 52 L120 96 L182 52", MID_GREY, SW)]
    items += [path("M76 66 V20 H164 V66", ACCENT, SW, WHITE).replace('fill="#ffffff"', 'fill="#ffffff"'),
              line([(90, 36), (150, 36)], GREY_LINE, SW), line([(90, 48), (136, 48)], GREY_LINE, SW)]
    items += badge_check(176, 122, 15)
    return svg(w, h, items)


def phone(x, y, w, h, stroke=MID_GREY):
    return [frame_rect(x, y, w, h, stroke, WHITE, 10), line([(x + w / 2 - 8, y + h - 8), (x + w / 2 + 8, y + h - 8)], stroke, SW)]


def receipt_wechat(w=240, h=160):
    items = [rect(0, 0, w, h, GREY_FILL, rx=8), ground(120, 148, 70)] + phone(86, 14, 68, 126)
    items += [path("M96 34 H136 V52 H104 L96 58 Z", ACCENT, SW, TINT), path("M144 64 H106 V82 H136 L144 88 Z", MID_GREY, SW, WHITE),
              path("M96 94 H130 V112 H104 L96 118 Z", ACCENT, SW, TINT)]
    items += badge_check(152, 118, 14)
    return svg(w, h, items)


def finder(x, y, m, color):
    return [frame_rect(x + m / 2, y + m / 2, 6 * m, 6 * m, color, "none", 1), rect(x + 2 * m, y + 2 * m, 3 * m, 3 * m, color, rx=1)]


def receipt_qr(w=120, h=120):
    """A phone that scans a code (a picture of a code, not a real one)."""
    items = [ground(60, 110, 44)] + phone(30, 6, 60, 100, ACCENT)
    items += [rect(38, 20, 44, 60, TINT, rx=2)]
    items += finder(42, 26, 2.5, ACCENT) + finder(63, 26, 2.5, ACCENT) + finder(42, 57, 2.5, ACCENT)
    for x, y in ((66, 58), (72, 64), (66, 70), (74, 72), (60, 64)):
        items.append(rect(x, y, 4, 4, ACCENT))
    return svg(w, h, items)


def time_scene(kind, w=200, h=120):
    cx = w // 2
    items = [ground(cx, 108, 64)]
    if kind == "what":
        items += sheet(cx - 38, 12, 52, 70, MID_GREY, WHITE, 13, 4)
        items += [circle(cx + 22, 70, 22, WHITE, ACCENT, SW), path(f"M{cx + 22} 58 V70 L{cx + 31} 76", ACCENT, SW)]
    elif kind == "use":
        items += [path(f"M{cx} 10 L{cx + 34} 22 V50 C{cx + 34} 74 {cx + 18} 90 {cx} 98 C{cx - 18} 90 {cx - 34} 74 {cx - 34} 50 V22 Z",
                       ACCENT, SW, TINT), circle(cx, 54, 18, WHITE, ACCENT, SW), path(f"M{cx} 44 V54 L{cx + 8} 59", ACCENT, SW)]
    elif kind == "when":
        items += [frame_rect(cx - 40, 20, 80, 74, MID_GREY, WHITE, 6), rect(cx - 40, 20, 80, 18, TINT, rx=6),
                  line([(cx - 20, 12), (cx - 20, 28)], MID_GREY, SW), line([(cx + 20, 12), (cx + 20, 28)], MID_GREY, SW)]
        for r in range(3):
            for c in range(4):
                items.append(rect(cx - 30 + c * 16, 46 + r * 14, 8, 8, ACCENT if (r, c) == (1, 2) else GREY_LINE, rx=2))
    elif kind == "how":
        for i, x in enumerate((cx - 60, cx, cx + 60)):
            items += [circle(x, 56, 20, ACCENT if i == 2 else WHITE, ACCENT, SW)]
            if i < 2:
                items.append(line([(x + 26, 56), (x + 34, 56)], GREY_LINE, SW))
        items += [glyph_at("page_lines", cx - 60, 56, 20, ACCENT), glyph_at("clock", cx, 56, 20, ACCENT),
                  glyph_at("shield_check", cx + 60, 56, 20, WHITE)]
    elif kind == "finish":
        items += sheet(cx - 30, 10, 56, 76, ACCENT, WHITE, 14, 4)
        items += badge_check(cx + 24, 80, 16)
    return svg(w, h, items)


def langdou_bk(w=544, h=329):
    """The currency explanation's dialog: a white card in a soft shadow with coins at its lower right."""
    m = 8
    items = [f'<defs><filter id="soft" filterUnits="userSpaceOnUse" x="0" y="0" width="{w}" height="{h + 1}">'
             f'<feGaussianBlur stdDeviation="3"/></filter></defs>',
             f'<rect x="{m}" y="{m + 1}" width="{w - 2 * m}" height="{h - 2 * m}" rx="6" fill="#000000" opacity="0.22" filter="url(#soft)"/>',
             rect(m, m, w - 2 * m, h - 2 * m, WHITE, rx=6)]
    bx, by = w - 110, h - 60
    items.append(ellipse(bx, by + 30, 66, 7, GREY_FILL))
    for i in range(4):  # a stack of coins, the lowest first: each a rim under a face
        y, cx = by + 16 - i * 8, bx - 24
        items.append(path(f"M{cx - 22} {y} V{y + 6} A22 7 0 0 0 {cx + 22} {y + 6} V{y}", GOLD, SW, "#fde7bf"))
        items.append(ellipse(cx, y, 22, 7, "#fff4e0").replace("/>", f' stroke="{GOLD}" stroke-width="{SW}"/>'))
    items += badge_coin(bx + 22, by + 2, 22)
    return svg(w + (w % 2), h + (h % 2), items)


def watermark_example(w=200, h=260):
    """A page under a diagonal watermark (its marks are bars: the layout gives no text)."""
    items = [rect(0, 0, w, h, GREY_FILL, rx=6)] + sheet(24, 16, w - 48, h - 32, GREY_LINE, WHITE, 20, 0)
    for i in range(11):
        y = 60 + i * 16
        items.append(line([(44, y), (w - 44 - (30 if i % 4 == 3 else 0), y)], "#e3e8f0", SW))
    marks = []
    for r in range(-1, 6):
        for c in range(-1, 3):
            x, y = 50 + c * 80 + (40 if r % 2 else 0), 40 + r * 44
            marks.append(g(x, y, [rect(-26, -5, 52, 10, ACCENT, rx=5)], 1))
    items.append(f'<clipPath id="page"><rect x="25" y="17" width="{w - 50}" height="{h - 34}"/></clipPath>')
    items.append(f'<g clip-path="url(#page)"><g opacity="0.28" transform="rotate(-30 {w / 2} {h / 2})">'
                 + "".join(marks) + "</g></g>")
    return svg(w, h, items)


def preview_module(kind, w=160, h=200):
    """Trial reading: first pages readable, the rest locked (1); a page readable to a line (2)."""
    items = [rect(0, 0, w, h, GREY_FILL, rx=6)]
    if kind == 1:
        items += sheet(18, 24, 60, 80, ACCENT, WHITE, 14, 5)
        items += sheet(82, 24, 60, 80, GREY_LINE, "#f8f9fb", 14, 0)
        items += [circle(112, 66, 16, WHITE, GREY_LINE, SW), g(104, 58, glyph("lock", MID_GREY, 1.5))]
        items += sheet(18, 112, 60, 80, GREY_LINE, "#f8f9fb", 14, 0) + sheet(82, 112, 60, 80, GREY_LINE, "#f8f9fb", 14, 0)
    else:
        items += sheet(24, 16, w - 48, h - 32, ACCENT, WHITE, 20, 0)
        for i in range(5):
            items.append(line([(40, 52 + i * 12), (w - 40 - (24 if i == 4 else 0), 52 + i * 12)], GREY_LINE, SW))
        items.append(f'<rect x="26" y="118" width="{w - 52}" height="{h - 136}" fill="{GREY_FILL}"/>')
        items += [line([(26, 118), (w - 26, 118)], ACCENT, SW).replace('stroke-linecap="round"', 'stroke-dasharray="4 4"'),
                  circle(w / 2, 148, 16, WHITE, GREY_LINE, SW), g(w / 2 - 8, 140, glyph("lock", MID_GREY, 1.5))]
    return svg(w, h, items)


def cover(kind, w=120, h=160):
    """Two cover page patterns: a banner over the title (0), a title over a picture block (1)."""
    items = [frame_rect(1, 1, w - 2, h - 2, "#dfe4ec", WHITE, 4)]
    if kind == 0:
        items += [rect(2, 2, w - 4, 70, ACCENT, rx=3), rect(2, 60, w - 4, 12, ACCENT),
                  line([(18, 92), (w - 18, 92)], "#5a6a86", 4), line([(18, 106), (w - 42, 106)], GREY_LINE, SW),
                  line([(18, 140), (56, 140)], GREY_LINE, SW)]
        items.append(path(f"M{w - 40} 46 L{w - 20} 26 L{w - 8} 38 V72 H{w - 60} Z", None, fill="#6d9afd"))
    else:
        items += [line([(18, 26), (w - 18, 26)], "#5a6a86", 4), line([(18, 40), (w - 50, 40)], GREY_LINE, SW),
                  rect(18, 56, w - 36, 70, TINT, rx=3),
                  path(f"M26 118 L50 90 L66 106 L76 96 L{w - 26} 118 Z", None, fill="#a6c2fd"),
                  circle(w - 40, 74, 7, "#a6c2fd"), line([(18, 142), (60, 142)], GREY_LINE, SW)]
    return svg(w, h, items)


def permission(index, size=48):
    names = ["copy", "print", "edit", "form", "comment", "assemble"]
    kind = names[index]
    items = [circle(24, 24, 24, TINT)]
    if kind == "copy":
        items += [frame_rect(12, 10, 18, 22, MID_GREY, WHITE, 2), frame_rect(18, 16, 18, 22, ACCENT, WHITE, 2),
                  line([(22, 24), (32, 24)], GREY_LINE, SW), line([(22, 30), (29, 30)], GREY_LINE, SW)]
    elif kind == "print":
        items += [frame_rect(16, 10, 16, 10, MID_GREY, WHITE, 1), frame_rect(10, 18, 28, 14, ACCENT, WHITE, 3),
                  frame_rect(16, 28, 16, 10, ACCENT, WHITE, 1), circle(33, 23, 1.3, ACCENT)]
    elif kind == "edit":
        items += sheet(12, 10, 20, 28, MID_GREY, WHITE, 6, 0)
        items += [path("M24 34 L25 29.5 L35 19.5 L38.5 23 L28.5 33 Z", ACCENT, SW, WHITE)]
    elif kind == "form":
        items += sheet(13, 9, 22, 30, MID_GREY, WHITE, 6, 0)
        items += [rect(17, 19, 5, 5, ACCENT, rx=1), line([(25, 21.5), (31, 21.5)], GREY_LINE, SW),
                  frame_rect(17, 28, 5, 5, ACCENT, WHITE, 1), line([(25, 30.5), (31, 30.5)], GREY_LINE, SW)]
    elif kind == "comment":
        items += sheet(11, 9, 20, 28, MID_GREY, WHITE, 6, 0)
        items += [path("M24 20 H38 V31 H30 L26 35 V31 H24 Z", ACCENT, SW, WHITE)]
    else:
        items += [frame_rect(10, 14, 14, 20, MID_GREY, WHITE, 2), frame_rect(28, 14, 14, 20, ACCENT, WHITE, 2),
                  path("M20 10 C24 6 28 6 32 10", ACCENT, SW), path("M30 7.5 L32 10 L29.2 11", ACCENT, SW)]
    return svg(size, size, items)


def password_pic(kind, size=64):
    items = [circle(32, 32, 32, TINT)] + sheet(18, 12, 28, 38, ACCENT, WHITE, 8, 2)
    if kind == 1:
        items += [circle(44, 44, 11, ACCENT, WHITE, SW), g(37, 37, glyph("lock", WHITE, 1.5), 14 / 16)]
    else:
        items += [circle(44, 44, 11, ACCENT, WHITE, SW), g(37, 37, glyph("person", WHITE, 1.5), 14 / 16)]
    return svg(size, size, items)


def upload_image(size=64):
    items = [frame_rect(10, 14, 44, 36, MID_GREY, WHITE, 4), path("M16 44 L27 31 L35 39 L40 34 L48 44", MID_GREY, SW),
             circle(41, 25, 3, MID_GREY)]
    items += badge_plus(50, 48, 9)
    return svg(size, size, items)


def image_doc(w=40, h=48):
    items = sheet(4, 2, 32, 44, ACCENT, WHITE, 10, 0)
    items += [path("M9 38 L17 28 L23 34 L26 31 L31 38 Z", None, fill="#a6c2fd"), circle(24, 22, 2.5, "#a6c2fd")]
    return svg(w, h, items)


def login_image(w=280, h=200):
    items = [rect(0, 0, w, h, "#f5f8ff", rx=8), ground(140, 178, 96)]
    items += [path("M140 26 L190 44 V84 C190 120 168 144 140 156 C112 144 90 120 90 84 V44 Z", ACCENT, SW, WHITE)]
    items += person(140, 76, 0.9)
    items += [circle(196, 140, 16, ACCENT, WHITE, SW), glyph_at("key", 196, 140, 18, WHITE)]
    return svg(w, h, items)


def follow_image(w=240, h=160):
    items = [rect(0, 0, w, h, GREY_FILL, rx=8), ground(120, 148, 70)] + phone(84, 12, 72, 128)
    items += [circle(120, 56, 20, TINT, ACCENT, SW), glyph_at("bell", 120, 56, 20, ACCENT),
              line([(100, 92), (140, 92)], GREY_LINE, SW), line([(104, 104), (136, 104)], GREY_LINE, SW)]
    items += badge_plus(156, 122, 13)
    return svg(w, h, items)


def cap_protect(size=24):
    return svg(size, size, [g(0, 0, glyph("shield_check", ACCENT, 1.5 / 1.5), 1.5)])


def realname(size=16):
    return svg(size, size, [path("M8 1 L14 3.4 V7.8 C14 11.4 11.4 13.8 8 15 C4.6 13.8 2 11.4 2 7.8 V3.4 Z", None, fill=ACCENT),
                            line([(5.2, 8), (7.2, 10), (10.8, 6.2)], WHITE, 1.6)])


def new_dot(size=8):
    return svg(size, size, [circle(size / 2, size / 2, size / 2, "#fc6053")])


def list_mark(size=16):
    return svg(size, size, [rect(0, 3, 3, 10, ACCENT, rx=1.5)])


def mask(size=8):
    return svg(size, size, [rect(0, 0, size, size, "#000000", opacity=0.5)])
