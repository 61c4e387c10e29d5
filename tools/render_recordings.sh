#!/usr/bin/env bash
# Renders the 61 percussion recordings in resources/ from Debian's two
# MIT-licensed General MIDI sound fonts. Run by hand when a recording should
# change; the build only embeds the committed WAV files and never runs this.
#
#   tools/render_recordings.sh [OUTPUT_DIR]      (default: resources/)
#
# Needs the Debian packages fluidsynth, fluid-soundfont-gm,
# musescore-general-soundfont, sox and python3. Installs nothing itself.
#
# Every line of tools/recordings.tsv becomes one MIDI file (tools/make_midi.py)
# played on channel 10 by fluidsynth into float samples with reverb and
# chorus off. sox then pitches it by resampling and folds it to mono where
# asked, trims the synthesiser's start-up latency, cuts the tail with a fade
# and sets the level (tools/measure_render.py measures where and how much).
# All 61 files are made and checked (tools/check_recordings.py) in a scratch
# folder before any of them replaces what is in OUTPUT_DIR. Floats through
# the whole chain and sox's -R make two runs give byte-identical files.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
table=$here/recordings.tsv
out_dir=${1:-$root/resources}

fluid_font=/usr/share/sounds/sf2/FluidR3_GM.sf2
muse_font=/usr/share/sounds/sf3/MuseScore_General_Full.sf3
render_rate=44100
# Highest peak a recording may reach, just under the -1 dBFS limit so that
# dither on the way to 16 bits cannot cross it.
peak_ceiling=-1.1

die ()
{
    echo "render_recordings: $*" >&2
    exit 1
}

for tool in fluidsynth sox python3; do
    command -v "$tool" > /dev/null || die "$tool is not installed"
done

# fluidsynth does not stop on a missing font: it falls back to whatever
# default font it finds and renders the wrong instruments.
[[ -s $fluid_font ]] || die "missing $fluid_font (Debian package fluid-soundfont-gm)"
[[ -s $muse_font ]] || die "missing $muse_font (Debian package musescore-general-soundfont)"
[[ -s $table ]] || die "missing $table"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"

count=0

while IFS=$'\t' read -r stem font program events shift level max_ms hold_ms channels rate extra <&3; do
    [[ -z $stem || $stem == \#* ]] && continue
    [[ -z ${extra:-} && -n $rate ]] || die "malformed line for '$stem' in $table"

    case $font in
        F) sound_font=$fluid_font ;;
        M) sound_font=$muse_font ;;
        *) die "$stem: unknown font '$font'" ;;
    esac

    midi=$work/$stem.mid
    raw=$work/$stem.raw.f32
    stage=$work/$stem.stage.f32
    shaped=$work/$stem.shaped.f32
    out=$work/out/$stem.wav

    python3 "$here/make_midi.py" "$midi" "$program" "$hold_ms" "$events"

    log=$(fluidsynth -n -i -q -R 0 -C 0 \
              -o synth.dynamic-sample-loading=1 \
              -r "$render_rate" -O float -T raw -E little -F "$raw" \
              "$sound_font" "$midi" 2>&1 < /dev/null) || die "$stem: fluidsynth failed: $log"

    # A preset or key the font lacks is only reported, never fatal, in
    # fluidsynth; any such line means the render is not the named instrument.
    if grep -qiE 'not found|substitut|warning|error|fail' <<< "$log"; then
        die "$stem: fluidsynth complained: $log"
    fi
    [[ -s $raw ]] || die "$stem: fluidsynth wrote no audio"

    # Pitch by resampling, then fold to mono by averaging the two channels.
    stage_fx=()
    if [[ $shift != 0 ]]; then
        stage_fx+=(speed "$((shift * 100))c" rate -v "$render_rate")
    fi
    if [[ $channels == 1 ]]; then
        stage_fx+=(remix 1v0.5,2v0.5)
    fi
    sox -R -t f32 -L -c 2 -r "$render_rate" "$raw" \
        -t f32 -L "$stage" ${stage_fx[@]+"${stage_fx[@]}"}

    max_samples=$((max_ms * render_rate / 1000))
    span=$(python3 "$here/measure_render.py" span "$stage" "$channels" "$max_samples") \
        || die "$stem: the render has no usable sound"
    read -r start length fade <<< "$span"

    shape_fx=(trim "${start}s" "${length}s" fade h 0 "${length}s" "${fade}s")
    if [[ $rate != "$render_rate" ]]; then
        shape_fx+=(rate -v "$rate")
    fi
    sox -R -t f32 -L -c "$channels" -r "$render_rate" "$stage" \
        -t f32 -L -r "$rate" "$shaped" "${shape_fx[@]}"

    # The level is measured on the final waveform, after any resampling,
    # so the peak ceiling holds in the file itself.
    gain_db=$(python3 "$here/measure_render.py" gain "$shaped" "$channels" "$rate" "$level" "$peak_ceiling") \
        || die "$stem: cannot measure the level"
    sox -R -t f32 -L -c "$channels" -r "$rate" "$shaped" \
        -t wavpcm -e signed-integer -b 16 "$out" gain "$gain_db"

    printf '%-10s %s %3s  %-44s %+3s st  %6.1f ms  gain %+7.2f dB\n' \
        "$stem" "$font" "$program" "$events" "$shift" \
        "$(awk -v n="$length" -v r="$render_rate" 'BEGIN { print n * 1000 / r }')" "$gain_db"
    count=$((count + 1))
done 3< "$table"

[[ $count -eq 61 ]] || die "expected 61 recordings in $table, found $count"

python3 "$here/check_recordings.py" "$work/out"

mkdir -p "$out_dir"
cp "$work"/out/*.wav "$out_dir"/
echo "render_recordings: wrote $count recordings to $out_dir"
