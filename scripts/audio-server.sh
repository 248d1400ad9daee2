# Sourced by the test scripts: starts a private PulseAudio server with a null sink for the tests that
# play ("CI-Null-Sink", norewinds=1 so that the monitor captures every sample) and one made with the
# server's defaults, as desktops have ("Default-Null-Sink"), and stops it on exit.
# Leaves the user's own audio server alone: everything lives in a fresh XDG_RUNTIME_DIR.

z_audio_server_start() {
    command -v pulseaudio >/dev/null 2>&1 || return 0
    Z_AUDIO_RUNTIME_DIR=$(mktemp -d)
    chmod 700 "$Z_AUDIO_RUNTIME_DIR"
    export XDG_RUNTIME_DIR=$Z_AUDIO_RUNTIME_DIR
    export PULSE_RUNTIME_PATH=$Z_AUDIO_RUNTIME_DIR/pulse
    pulseaudio -D -n --exit-idle-time=-1 --log-target=file:"$Z_AUDIO_RUNTIME_DIR/pulse.log" \
        --load="module-null-sink sink_name=ci_sink norewinds=1 sink_properties=device.description=CI-Null-Sink" \
        --load="module-null-sink sink_name=default_sink sink_properties=device.description=Default-Null-Sink" \
        --load="module-native-protocol-unix" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "warning: the test audio server did not start; playback tests on it will skip" >&2
}

z_audio_server_stop() {
    [ -n "${Z_AUDIO_RUNTIME_DIR:-}" ] || return 0
    local pid_file=$Z_AUDIO_RUNTIME_DIR/pulse/pid
    if [ -f "$pid_file" ]; then
        local pid
        pid=$(cat "$pid_file")
        kill "$pid" 2>/dev/null || true
        # The server still writes its log and sockets while it exits; removing the folder under
        # it fails, and a failed clean-up must not turn a passing run red.
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    rm -rf "$Z_AUDIO_RUNTIME_DIR" 2>/dev/null || true
}
