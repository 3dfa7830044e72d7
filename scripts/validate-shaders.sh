#!/usr/bin/env bash
# Compiles every GLSL file of the project with glslangValidator: the shader files of the resource
# folder (Share/BrannickResources/Shaders, read at run time) and the sources the library holds (the
# Shaders/ folders of View/Source/Brannick, compiled in). A file named *_vs.glsl is a vertex stage,
# any other a fragment stage. A file is checked as its own #version line says, desktop GLSL 1.10
# without one, or GLSL ES 1.00 when its name has "_es_". The table below names the files the engine
# builds otherwise: each of their lines is one build to check, with the defines the engine gives it.
# Exits non-zero when any build does not compile.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# file name, profile, defines. Profiles: "file" (as above), a desktop version such as "330" (the
# program writes that version line), "es-precision" (GLSL ES 1.00 after the default float
# precision that the engine puts first on the ANGLE-based render system).
table=$(cat <<'END'
ImprovedSSAO_GBuffer_vs.glsl 330 iClipPlaneCount=0
ImprovedSSAO_GBuffer_vs.glsl 330 iClipPlaneCount=6
ImprovedSSAO_GBuffer_fs.glsl 330 iClipPlaneCount=0 iClipPlaneVolumeCount=0 iPosTexture=0 iNormalTexture=0 iColorTexture=0 iDepthTexture=0 iClipBoundaryTexture=0
ImprovedSSAO_GBuffer_fs.glsl 330 iClipPlaneCount=6 iClipPlaneVolumeCount=2 iPosTexture=1 iNormalTexture=1 iColorTexture=1 iDepthTexture=1 iClipBoundaryTexture=1
ImprovedSSAO_Blur_fs.glsl file BLUR_AXIS_X=0 BLUR_AXIS_Y=1
ImprovedSSAO_Blur_fs.glsl file BLUR_AXIS_X=1 BLUR_AXIS_Y=0
shadowmap_pcf_receiver_vs.glsl file
shadowmap_pcf_receiver_vs.glsl file iClipPlaneCount=6
shadowmap_pcf_receiver_fs.glsl file iClipPlaneCount=1 iClipPlaneVolumeCount=0
shadowmap_pcf_receiver_fs.glsl file iClipPlaneCount=6 iClipPlaneVolumeCount=2
computerLuma_fs.glsl file
computerLuma_fs.glsl es-precision
particle_init_ps.glsl 420 POSITION=0 SPEED=1 ACCELERATION=2 SIZE=3 COLORSTART=4
particle_init_ps.glsl 420 POSITION=0 SPEED=1 ACCELERATION=2 SIZE=3 COLORSTART=4 COLOREND=5 USE_ACCELERATION=1 USE_COLOR_ANIM=1 USE_SIZE_ANIM=1 USE_SELF_ROTATE=1 USE_SPRITE_ANIMATION=1 USE_TIME=1
particle_render_vs.glsl file
particle_render_vs.glsl file USE_ACCELERATION=1 USE_COLOR_ANIM=1 USE_SIZE_ANIM=1 USE_SELF_ROTATE=1 USE_SPRITE_ANIMATION=1
END
)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Checks one build: file, profile, defines.
check() {
  local file=$1 profile=$2
  shift 2
  local name stage input=$file
  name=$(basename "$file")
  stage=frag
  [[ $name == *_vs.glsl ]] && stage=vert
  local options=(--quiet -l -S "$stage")
  case $profile in
  file) [[ $name == *_es_* ]] || options+=(-d) ;;
  [0-9]*) options+=(--glsl-version "$profile") ;;
  es-precision)
    input=$scratch/$name
    { echo "precision mediump float;"; cat "$file"; } > "$input"
    ;;
  *)
    echo "$name: unknown profile $profile in the table of scripts/validate-shaders.sh" >&2
    return 1
    ;;
  esac
  local define
  for define in "$@"; do
    options+=("-D$define")
  done
  if ! glslangValidator "${options[@]}" "$input"; then
    echo "$file ($profile${*:+, }$*) does not compile" >&2
    return 1
  fi
}

failed=0
count=0
while IFS= read -r file; do
  rows=$(awk -v name="$(basename "$file")" '$1 == name' <<< "$table")
  [ -n "$rows" ] || rows="$(basename "$file") file"
  while read -r _ profile defines; do
    # shellcheck disable=SC2086 # the defines are words
    check "$file" "$profile" $defines || failed=1
    count=$((count + 1))
  done <<< "$rows"
done < <(find Share/BrannickResources/Shaders View/Source/Brannick/*/Shaders -name '*.glsl' 2>/dev/null | sort)

# A table line for a file that is gone would check nothing.
while read -r name _; do
  if [ -z "$(find Share/BrannickResources/Shaders View/Source/Brannick/*/Shaders -name "$name" 2>/dev/null)" ]; then
    echo "scripts/validate-shaders.sh names $name, which no shader folder holds" >&2
    failed=1
  fi
done <<< "$table"

[ $failed -eq 0 ] || exit 1
echo "$count shader builds compile."
