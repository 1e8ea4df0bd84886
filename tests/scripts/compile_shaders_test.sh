#!/usr/bin/env bash
# scripts/compile-shaders: a good folder (the example's GLSL sources in
# shaders/) compiles into shaders/spv; broken files are all reported, with a
# failing status.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r "$root/examples/reaction" "$work/good"
"$root/scripts/compile-shaders" "$work/good" > /dev/null
for name in main.frag buf.frag buf1.frag buf2.frag buf3.frag; do
  spv="$work/good/shaders/spv/$name.spv"
  [ -s "$spv" ] || { echo "missing $spv"; exit 1; }
  spirv-val --target-env vulkan1.0 "$spv"
done

# Two broken files: both are reported, the good ones still compile, no
# stale .spv stays behind, and the status says it failed.
cp -r "$root/examples/reaction" "$work/bad"
"$root/scripts/compile-shaders" "$work/bad" > /dev/null
echo 'this is not GLSL' >> "$work/bad/shaders/buf1.frag"
printf 'void main() { undefined_name; }\n' >> "$work/bad/shaders/main.frag"
if "$root/scripts/compile-shaders" "$work/bad" > "$work/out.txt" 2>&1; then
  echo "a broken shader compiled"; exit 1
fi
for name in buf1.frag main.frag; do
  grep -q "$name" "$work/out.txt" || { echo "no message for $name:"; cat "$work/out.txt"; exit 1; }
  [ ! -e "$work/bad/shaders/spv/$name.spv" ] || { echo "stale $name.spv left"; exit 1; }
done
grep -q "2 of 5 files failed" "$work/out.txt" || { echo "no summary:"; cat "$work/out.txt"; exit 1; }
[ -s "$work/bad/shaders/spv/buf2.frag.spv" ] || { echo "a good file was not compiled"; exit 1; }

if "$root/scripts/compile-shaders" "$work/nowhere" > /dev/null 2>&1; then
  echo "a missing folder was accepted"; exit 1
fi
echo "compile-shaders: 3 passed, 0 failed"
