#!/usr/bin/env bash
# Recipe of the sample picture (resource "PNG" 121, written out as "Example.png"): the image that a
# watermark preview shows while the author has chosen none. Run from the repository root.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/example.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="320" height="320" viewBox="0 0 320 320">
  <circle cx="160" cy="160" r="150" fill="none" stroke="#407ffc" stroke-width="12"/>
  <circle cx="160" cy="160" r="124" fill="none" stroke="#407ffc" stroke-width="4"/>
  <path d="M160 62 L232 92 L232 160 C232 206 200 240 160 258 C120 240 88 206 88 160 L88 92 Z"
        fill="#407ffc"/>
  <path d="M124 160 L150 186 L198 134" fill="none" stroke="#ffffff" stroke-width="16"
        stroke-linecap="round" stroke-linejoin="round"/>
</svg>
SVG
mkdir -p resources/program/png
rsvg-convert -w 320 -h 320 "$work/example.svg" -o resources/program/png/121.png
