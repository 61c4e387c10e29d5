#!/usr/bin/env bash
# Renders the 61 percussion recordings in resources/ from Debian's two
# MIT-licensed General MIDI sound fonts. Run by hand when a recording should
# change; the build only embeds the committed WAV files and never runs this.
#
#   tools/render_recordings.sh [OUTPUT_DIR]      (default: resources/)
#
# Needs the Debian packages fluidsynth, fluid-soundfont-gm,
# musescore-general-soundfont, sox, python3, python3-numpy and python3-scipy
# (scripts/install-deps.sh can fetch them: pass their names). Installs
# nothing itself.
#
# Every line of tools/recordings.tsv becomes one MIDI file (tools/make_midi.py)
# played by fluidsynth into float samples with reverb and chorus off. sox then
# pitches it by resampling and folds it to mono where asked, trims the
# synthesiser's start-up latency and cuts the tail with a fade; the level is
# set by momentary loudness, with a peak limiter (at most 4 dB) for peaky
# hits, and hi-hats are centred (tools/measure_render.py measures and
# shapes). All 61 files are made and checked (tools/check_recordings.py:
# form, balance within each family, fades, that no two are the same sound,
# that the ones named low are lower, and the limiter's figures) in a scratch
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

for tool in fluidsynth sox; do
    command -v "$tool" > /dev/null || die "$tool is not installed"
done

# The measurements need numpy and scipy; Debian's own python3 has them once
# python3-numpy and python3-scipy are installed, even where another python3
# comes first on the PATH.
python=
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import numpy, scipy.signal, scipy.ndimage' 2> /dev/null; then
        python=$candidate
        break
    fi
done
[[ -n $python ]] || die "no python3 with numpy and scipy (Debian packages python3-numpy, python3-scipy)"

# fluidsynth does not stop on a missing font: it falls back to whatever
# default font it finds and renders the wrong instruments.
[[ -s $fluid_font ]] || die "missing $fluid_font (Debian package fluid-soundfont-gm)"
[[ -s $muse_font ]] || die "missing $muse_font (Debian package musescore-general-soundfont)"
[[ -s $table ]] || die "missing $table"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"

# One recording: the columns of its line in, tools/recordings.tsv's order.
render_one ()
{
    local stem=$1 font=$2 program=$3 events=$4 shift_spec=$5 level=$6 max_ms=$7 hold_ms=$8 channels=$9 rate=${10} pan=${11}
    local sound_font midi raw stage shaped levelled out log centre shift glide=

    case $font in
        F) sound_font=$fluid_font ;;
        M) sound_font=$muse_font ;;
        *) die "$stem: unknown font '$font'" ;;
    esac
    # SEMITONES, or SEMITONES/CENTS@FROM-TO: a glide of CENTS from FROM to
    # TO milliseconds into the render (the note starts within its first
    # few milliseconds).
    shift=${shift_spec%%/*}
    if [[ $shift_spec == */* ]]; then
        local cents=${shift_spec#*/} from to
        [[ $cents =~ ^([-+]?[0-9]+)@([0-9]+)-([0-9]+)$ ]] || die "$stem: bad glide '$shift_spec'"
        cents=${BASH_REMATCH[1]} from=${BASH_REMATCH[2]} to=${BASH_REMATCH[3]}
        (( to > from )) || die "$stem: a glide must end after it starts"
        glide=$(awk -v f="$from" -v t="$to" -v c="$cents" 'BEGIN { printf "%.3f,%d,%.3f", f / 1000, c, (t - f) / 1000 }')
    fi
    [[ $shift =~ ^-?[0-9]+$ ]] || die "$stem: bad shift '$shift_spec'"
    case $pan in
        centre) centre=1 ;;
        font) centre=0 ;;
        *) die "$stem: pan must be 'centre' or 'font', not '$pan'" ;;
    esac

    midi=$work/$stem.mid
    raw=$work/$stem.raw.f32
    stage=$work/$stem.stage.f32
    shaped=$work/$stem.shaped.f32
    levelled=$work/$stem.level.f32
    out=$work/out/$stem.wav

    "$python" "$here/make_midi.py" "$midi" "$program" "$hold_ms" "$events" || die "$stem: bad MIDI columns"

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
    local stage_fx=()
    if [[ $shift != 0 ]]; then
        stage_fx+=(speed "$((shift * 100))c" rate -v "$render_rate")
    fi
    # The glide goes in before the trim: sox's bend delays what it bends,
    # and the trim then finds the onset where it has moved to.
    if [[ -n $glide ]]; then
        stage_fx+=(bend "$glide")
    fi
    if [[ $channels == 1 ]]; then
        stage_fx+=(remix 1v0.5,2v0.5)
    fi
    sox -R -t f32 -L -c 2 -r "$render_rate" "$raw" \
        -t f32 -L "$stage" ${stage_fx[@]+"${stage_fx[@]}"}

    local max_samples=$((max_ms * render_rate / 1000)) span start length fade
    span=$("$python" "$here/measure_render.py" span "$stage" "$channels" "$max_samples") \
        || die "$stem: the render has no usable sound"
    read -r start length fade <<< "$span"

    local shape_fx=(trim "${start}s" "${length}s" fade h 0 "${length}s" "${fade}s")
    if [[ $rate != "$render_rate" ]]; then
        shape_fx+=(rate -v "$rate")
    fi
    sox -R -t f32 -L -c "$channels" -r "$render_rate" "$stage" \
        -t f32 -L -r "$rate" "$shaped" "${shape_fx[@]}"

    # The level is set on the final waveform, after any resampling, so the
    # peak ceiling holds in the file itself.
    local gains gain_db limited_db
    gains=$("$python" "$here/measure_render.py" level "$shaped" "$levelled" "$channels" "$rate" "$level" "$peak_ceiling" "$centre") \
        || die "$stem: cannot set the level"
    read -r gain_db limited_db <<< "$gains"
    sox -R -t f32 -L -c "$channels" -r "$rate" "$levelled" \
        -t wavpcm -e signed-integer -b 16 "$out"
    echo "$stem $limited_db" > "$work/$stem.limit"

    printf '%-10s %s %6s %s st %7.1f ms  %+6.1f LUFS  gain %+6.2f dB  limited %5.2f dB  %s\n' \
        "$stem" "$font" "$program" "$shift_spec" \
        "$(awk -v n="$length" -v r="$render_rate" 'BEGIN { print n * 1000 / r }')" "$level" "$gain_db" "$limited_db" "$events" \
        > "$work/$stem.log"
}

# The lines are independent: render a few at a time, then print their logs
# in table order.
jobs_max=4
stems=()
while IFS=$'\t' read -r stem font program events shift level max_ms hold_ms channels rate pan made_of extra <&3; do
    [[ -z $stem || $stem == \#* ]] && continue
    [[ -z ${extra:-} && -n ${made_of:-} ]] || die "malformed line for '$stem' in $table"
    stems+=("$stem")
    render_one "$stem" "$font" "$program" "$events" "$shift" "$level" "$max_ms" "$hold_ms" "$channels" "$rate" "$pan" &
    while (( $(jobs -rp | wc -l) >= jobs_max )); do
        wait -n || die "a render failed"
    done
done 3< "$table"
while (( $(jobs -rp | wc -l) > 0 )); do
    wait -n || die "a render failed"
done

count=0
for stem in "${stems[@]}"; do
    [[ -s $work/out/$stem.wav ]] || die "$stem was not rendered"
    cat "$work/$stem.log"
    cat "$work/$stem.limit" >> "$work/limits"
    count=$((count + 1))
done

[[ $count -eq 61 ]] || die "expected 61 recordings in $table, found $count"

if ! "$python" "$here/check_recordings.py" --limits "$work/limits" "$work/out"; then
    trap - EXIT
    die "the check failed; nothing replaced, the renders are left in $work/out"
fi

mkdir -p "$out_dir"
cp "$work"/out/*.wav "$out_dir"/
echo "render_recordings: wrote $count recordings to $out_dir"
