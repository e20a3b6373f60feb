#!/usr/bin/env bash
# Recipe of the sample document (resource "PDF" 120, written out as "Example.pdf"): the page that
# watermark and header/footer previews are drawn on. Run from the repository root.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/Example.txt" <<'TEXT'
示例文档

这是一份用于预览的示例文档。您在设置水印、页眉和页脚时，预览图会显示它们在文档页面上的位置、大小、颜色和透明度。

维朗文盾可以为您的文档设置访问权限、打开密码或指定读者，添加文字或图片水印、页眉页脚和封面，设置有效期与阅后即焚，开启阅读回执和试读页，并为付费文档定价。

生成受保护的文档后，您可以通过分享链接和二维码发布，也可以保存在本地。

This is a sample page for previews of watermarks, headers and footers.
TEXT
HOME="$work" soffice --headless --convert-to pdf --outdir "$work" "$work/Example.txt" >/dev/null
cp "$work/Example.pdf" resources/program/pdf/120.pdf
