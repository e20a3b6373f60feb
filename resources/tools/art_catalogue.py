"""The catalogue of the program's pictures, for resources/tools/make_art.py: each image with its
drawing and its skin; the program icon; the spinners' frames.

Sizes are the 1x size at which the windows show each picture. A picture that a layout uses as a
button has four cells (normal, hover, pushed, disabled); frames are nine-patches."""
import art_pictures as p
import art_scenes as s
from art_pictures import ACCENT, DIS_MARK, GOLD, GREEN, MUTED, RED, TEXT2

SHARE = {"ID_WEIXIN": ("bubbles", GREEN), "ID_WEIBO": ("broadcast", RED), "ID_QQ": ("dots_bubble", ACCENT)}
CONTACT = {"ID_SETTING_CONTACT_QQ": ("dots_bubble", ACCENT), "ID_SETTING_CONTACT_SMS": ("sms", GOLD),
           "ID_SETTING_CONTACT_WEIXIN": ("bubbles", GREEN)}
ANNEX = {"ADD": "plus", "DOWNLOAD": "download", "RENAME": "rename", "DELETE": "trash", "VIEW": "eye", "CHANGE_PW": "key"}
OPTION_ICONS = {"ID_ICON_WATERMARK": "drop", "ID_ICON_EXPIRE": "hourglass", "ID_ICON_PREVIEW": "book_open",
                "ID_ICON_DATA": "data", "ID_ICON_HF": "page_lines", "ID_ICON_RECEIPT": "mail_check"}
BOX_TYPES = ["DOC", "DOCX", "LOG", "PDF", "PIC", "PPT", "PPTX", "TXT", "XLS", "XLSX"]
# The spinners: name -> (1x size, dot radius).
SPINNERS = {"ID_LOADING": (32, 2.5), "ID_PREVIEW_LOADING": (24, 2), "ID_TRANS_LOADING": (48, 3.5)}


def share_mark(glyph, color, size=40):
    """A share mark (a button): its glyph in its one colour in a ring; a tint of that colour when
    hovered or pushed; grey when disabled."""
    out = []
    for ring, tint, fg in ((p.FRAME, None, color), (color, 0.08, color), (color, 0.16, color), ("#e5e5e5", None, DIS_MARK)):
        cell = [p.circle(20, 20, 19, "#ffffff", ring, 1.5)]
        if tint:
            cell.append(p.circle(20, 20, 18.25, color).replace("/>", f' opacity="{tint}"/>'))
        cell.append(p.g(10, 10, p.glyph(glyph, fg, 1.5 / 1.25), 1.25))
        out.append([p.g(0, 0, cell, size / 40)])
    return p.strip(size, size, out)


def contact_mark(glyph, color, size=40):
    """A contact card's mark: its glyph in its colour on a light disc of the same colour."""
    return p.svg(size, size, [p.circle(20, 20, 20, color).replace("/>", ' opacity="0.12"/>'),
                              p.g(8, 8, p.glyph(glyph, color, 1.5 / 1.5), 1.5)])


def pictures():
    """name -> (svg text, skin class, skin attributes)."""
    img = {}

    def add(name, text, kind="imglist", states=1, margin=None, **extra):
        attrs = {"states": states}
        if margin:
            attrs["margin"] = margin
        attrs.update(extra)
        img[name] = (text, kind, attrs)

    # The logo.
    add("ID_LOGO", p.logo_mark(24))
    add("ID_LOGO_60", p.logo_mark(60))
    add("ID_FREE_LOGO", p.doc_logo("free"))
    add("ID_PAY_LOGO", p.doc_logo("pay"))

    # Icons.
    for name, gl in OPTION_ICONS.items():
        add(name, p.icon(gl, 24, ACCENT))
    add("ID_SETTING_ICO", p.icon("gear", 16, TEXT2))
    add("ID_SETTING_LIST_ICO", s.list_mark())
    add("ID_CAPTION_SETTING_ICO", p.caption_states("gear"), states=4)
    add("ID_PERSON_ICO", p.icon("person", 16, TEXT2))
    add("ID_TIP_ICO", p.icon("info", 16, ACCENT))
    add("ID_WARNING", s.warning())
    add("ID_NOTIFY_ICO", p.icon("bell", 16, ACCENT))
    add("ID_NOTIFY_IMAGE", p.caption_states("bell"), states=4)
    add("ID_NOTIFY_IMAGE_ON", p.caption_states("bell", dot=True), states=4)
    add("ID_NEW", s.new_dot())
    add("ID_STAR", p.icon("star", 16, GOLD))
    add("ID_STARO", p.icon("star_o", 16, MUTED))
    add("ID_IMG_LOCK", p.icon("lock", 16, ACCENT))
    add("ID_MASK", s.mask())
    add("ID_REFRESH_PSD", p.icon("refresh", 16, ACCENT))
    add("ID_SAVE_SETTING", p.icon("save", 16, ACCENT))
    add("ID_DRAG_ICO", p.icon("move", 24, ACCENT))
    add("ID_PAY_COIN_ICO", p.icon("coin", 16, GOLD))
    add("ID_WHAT_IS_LANGDOU", p.icon("question", 16, ACCENT))
    add("ID_OPERATION_FAIL", s.small_fail())
    add("ID_CAP_PROTECT", s.cap_protect())
    for action, gl in ANNEX.items():
        add("ID_ANNEX_" + action, p.icon_states(gl), states=4)
    for name, (gl, c) in SHARE.items():
        add(name, share_mark(gl, c), states=4)
    for name, (gl, c) in CONTACT.items():
        add(name, contact_mark(gl, c))
    add("ID_SETTING_CONTACT_BK", p.tile_card(states=1), "imgframe", 1, "16,16,16,16")
    add("ID_IMG_RETURN", p.icon_states("return"), states=4)
    add("ID_TIME_BUTTON", p.icon_states("clock"), states=4)

    # File types.
    add("ID_TYPE_DOC", p.type_glyph("doc"))
    add("ID_TYPE_IMG", p.type_glyph("img"))
    add("ID_TYPE_VIDEO", p.type_glyph("video"))
    for t in BOX_TYPES:
        add("ID_BOX_PREVIEW_" + t, p.file_type(t))
    add("ID_IMAGE_DOC", s.image_doc())
    add("ID_PNG_IMG_BK", p.checker(), tile=1)

    # Account pictures.
    add("ID_PHOTO", p.avatar(28, "#dbe6ff", ACCENT))
    add("ID_PHOTO_NEW", p.avatar(40))
    add("ID_PHOTO_BK", p.photo_ring(), states=4)
    add("ID_PERSON_PHOTO", p.avatar(80))
    add("ID_PERSON_PHOTO_CIRCLE", p.round_mask())
    add("ID_REALNAME", s.realname())

    # Illustrations and empty states.
    add("ID_GUIDE_IMAGE", s.guide())
    add("ID_NO_LOGIN_PANEL", s.empty_state("no_login"))
    add("ID_PERSON_LOGIN_IMG", s.empty_state("login"))
    add("ID_ERROR_PANEL", s.empty_state("error"))
    add("ID_NO_NOTIFY_MSG", s.empty_state("no_msg"))
    add("ID_PERSON_NET_ERROR", s.empty_state("net_error"))
    add("ID_LOGIN_IMAGE", s.login_image())
    add("ID_FOLOOW_IMAGE", s.follow_image())
    add("ID_PROTECT_COMPLETE", s.done_disc())
    add("ID_IMG_DOC_COMPLETE", s.doc_complete())
    add("ID_DRAG_IMAGE", s.drag_image())
    add("ID_UPLOAD_IMAGE", s.upload_image())
    add("ID_SETTING_USE_IMAGE", s.usage_steps())
    add("ID_PASSWORD1", s.password_pic(1))
    add("ID_PASSWORD2", s.password_pic(2))
    # The free and paid pages: tiles (buttons), drag-in areas (buttons whose dashed edges tile),
    # the narrow tile beside a drag-in area, and the add-file pictures.
    for kind in ("FREE", "PAY"):
        add(f"ID_{kind}_DRAG_BK", p.tile_card(), "imgframe", 4, "16,16,16,16")
        add(f"ID_{kind}_DRAG_BK1", p.drop_zone(), "imgframe", 4, "32,32,32,32", tile=1)
        add(f"ID_{kind}_DRAG_BK2", p.tile_card(tint=True), "imgframe", 4, "16,16,16,16")
        add(f"ID_{kind}_ADD_FILE", s.add_file(kind.lower()))
    # Covers.
    add("ID_COVER0", s.cover(0))
    add("ID_COVER1", s.cover(1))
    add("ID_ADD_IMG", p.option_card("img"), states=4)
    add("ID_ADD_PDF", p.option_card("pdf"), states=4)
    add("ID_ADD_NOCOVER", p.option_card("nocover"), states=4)
    add("ID_UPLOAD_COVER", p.option_card("upload"), states=4)
    add("ID_CHANGE_COVER", p.option_card("change"), states=4)
    add("ID_IMG_COVER_USED", p.corner_mark())
    for i in range(6):
        add(f"ID_IMG_PERMISSION{i}", s.permission(i))
    # Receipts.
    add("ID_IMG_RECEIPT_EMAIL", s.receipt_email())
    add("ID_IMG_RECEIPT_WECHAT", s.receipt_wechat())
    add("ID_IMG_RECEIPT_QR", s.receipt_qr())
    # Time stamps and the currency.
    for name, kind in (("ID_TIME_WHAT", "what"), ("ID_TIME_WHAT_IS_USE", "use"), ("ID_TIME_WHEN", "when"),
                       ("ID_TIME_HOW", "how"), ("ID_TIME_FINISH", "finish")):
        add(name, s.time_scene(kind))
    add("ID_LANGDOU_BK", s.langdou_bk())
    # Previews and the watermark.
    add("ID_PREVIEW_MODULE1", s.preview_module(1))
    add("ID_PREVIEW_MODULE2", s.preview_module(2))
    add("ID_WATERMARK_EXAMPLE", s.watermark_example())
    # Panels behind text: the conversion card, the feedback box.
    add("ID_TRANSPDF_BK", p.soft_card(48, 8, 6, 2.5, 0.22), "imgframe", 1, "32,32,32,32")
    add("ID_FEEDBACK_BK", p.tile_card(states=1), "imgframe", 1, "16,16,16,16")
    # The QR codes.
    add("ID_QRCODE", p.qr_code(p.QR_TEXT))
    add("qq_qrcode", p.qr_code(p.QR_TEXT))
    return img


def icon():
    """The program icon: 32 x 32, rendered at 2x; the one 64-px PNG serves 16 and 32."""
    return p.logo_mark(32)


def spinners():
    """name -> the twelve frames (SVG texts) of each spinner."""
    return {name: p.spinner_frames(size, dot) for name, (size, dot) in SPINNERS.items()}
