#!/usr/bin/env bash
# Recipe of the files a protection carries (run from the repository root; outputs are committed):
#   "PDF" 114  the default cover page (written out as "Convert_1.pdf")
#   "PDF" 116, 122, 119, 124  the authorisation page: a protected document's first page, saying
#              that the document is protected and how to open it ("PW": opened with a password or
#              a reader's code; "_Pre": marked as a preview)
#   "PDF" 125, 126, 127  the same beginning with the default cover ("_Cover")
#   "CERT" 117  a PKCS#12 container holding only a self-signed certificate (no private key),
#              sealed with the default certificate password below
#   webservice/seed/release/cavendrel/封面模板.pdf  the cover template authors download and fill in
set -euo pipefail
cert_password="${VEMRA_CERT_PASSWORD:-vemravaultrine}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=resources/program/pdf

cat > "$work/cover.txt" <<'TEXT'




                              维朗文盾

                            受保护的文档




本文档由作者通过维朗文盾发布，并设置了访问保护。

请使用作者提供的链接、二维码、密码或专属码打开阅读。
TEXT

auth_body() {
  cat <<'TEXT'
本文档已受维朗文盾保护

作者为本文档设置了访问权限。文档的正文已加密，只有获得授权的读者才能阅读。

如何打开本文档：
1. 通过作者分享的链接或二维码在线阅读；
2. 或使用支持加密文档的阅读器打开本文件。
TEXT
}

{ auth_body; cat <<'TEXT'
3. 如作者指定了阅读人员，请使用作者登记的邮箱验证身份后阅读。

如无法打开，请联系文档作者。
TEXT
} > "$work/auth.txt"

{ auth_body; cat <<'TEXT'
3. 打开时请输入作者提供的密码或专人专码。密码区分大小写。

如没有密码或专人专码，请联系文档作者获取。
TEXT
} > "$work/authpw.txt"

for name in auth authpw; do
  { echo "【预览】以下为保护效果预览，并非最终生成的文档。"; echo; cat "$work/$name.txt"; } > "$work/${name}_pre.txt"
done

cat > "$work/template.txt" <<'TEXT'
封面模板

请填写以下内容后另存为 PDF，再在维朗文盾的封面页中拖入或选择该文件。


文档标题：________________________________________

作    者：________________________________________

单    位：________________________________________

发布日期：________________________________________

说    明：________________________________________

          ________________________________________
TEXT

HOME="$work" soffice --headless --convert-to pdf --outdir "$work" \
  "$work/cover.txt" "$work/auth.txt" "$work/authpw.txt" "$work/auth_pre.txt" "$work/authpw_pre.txt" \
  "$work/template.txt" >/dev/null

cp "$work/cover.pdf" "$out/114.pdf"
cp "$work/auth.pdf" "$out/116.pdf"
cp "$work/auth_pre.pdf" "$out/119.pdf"
cp "$work/authpw.pdf" "$out/122.pdf"
cp "$work/authpw_pre.pdf" "$out/124.pdf"
qpdf --empty --pages "$work/cover.pdf" "$work/auth.pdf" -- "$out/125.pdf"
qpdf --empty --pages "$work/cover.pdf" "$work/authpw.pdf" -- "$out/126.pdf"
qpdf --empty --pages "$work/cover.pdf" "$work/authpw_pre.pdf" -- "$out/127.pdf"
mkdir -p webservice/seed/release/cavendrel
cp "$work/template.pdf" "webservice/seed/release/cavendrel/封面模板.pdf"

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 7300 -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/O=VemraVaultrine/CN=VemraVaultrine document seal" 2>/dev/null
mkdir -p resources/program/cert
openssl pkcs12 -export -nokeys -in "$work/cert.pem" -name "VemraVaultrine" -passout "pass:$cert_password" \
  -out resources/program/cert/117.pfx
