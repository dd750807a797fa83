# Shared by the scripts that drive the standalone application under Xvfb with xdotool.
# Source it; it needs xdotool and, for shot and pixel, ImageMagick.

wait_for_window() { # pid -> sets window to the application's main window, or leaves it empty
    window=""
    for _ in $(seq 1 100); do
        window=$(xdotool search --pid "$1" --name '^Thumpwright$' 2>/dev/null | head -n1)
        [ -n "$window" ] && break
        kill -0 "$1" 2>/dev/null || break
        sleep 0.2
    done
}

find_editor() { # -> sets X, Y, border and top: where the 820 x 780 editor lies in the window
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The editor fills the window below the title bar, inside an equal border on the left,
    # right and bottom.
    border=$(( (WIDTH - 820) / 2 ))
    top=$(( HEIGHT - 780 - border ))
    [ "$border" -ge 0 ] && [ "$top" -ge 0 ]
}

shot() { # file: a screenshot of the editor
    import -window root -crop "820x780+$((X + border))+$((Y + top))" +repage "$1"
}

pixel() { # file x y -> "r,g,b" at design coordinates
    convert "$1" -format '%[fx:int(255*p{'"$2"','"$3"'}.r)],%[fx:int(255*p{'"$2"','"$3"'}.g)],%[fx:int(255*p{'"$2"','"$3"'}.b)]' info:
}

click() { # design x y
    xdotool mousemove --sync $((X + border + $1)) $((Y + top + $2)) click 1
}
