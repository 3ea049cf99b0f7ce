# The debugger in the Japanese interface at the game window's default
# 960 x 672, over the counting loop (debugger/tests/roms/loop.s): "Break
# Now" and "Add PC Breakpoint" clicked in Code / ROM; then with only the
# loop's last BRA ($000212, reached after 400000 instructions) enabled, "Run
# to Breakpoint" runs out of its 100000 instructions at $000210. Each toast
# reads Japanese, and the debugger's own status line says why the run
# stopped, beside where.
# Arguments: -DTOOL=<zudarodi-actions> -DROM=<image> -DWORK=<dir>
include(${CMAKE_CURRENT_LIST_DIR}/actions_common.cmake)
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/cfg/config.ini" "[ui]\nlanguage = ja\n")
file(WRITE "${WORK}/script.txt"
     "action 7 text=\"${ROM}\"\ndebugger on\n"
     "ui size 960x672;click-item Code / ROM;click-item Break Now\n"
     "ui frame;frame;click-item Add PC Breakpoint\n"
     "action 112 value=512 flag=0\naction 110 value=530\n"
     "ui click-item Run to Breakpoint\n"
     "frames 30\n"
     "ui frame;log\n")
actions_run("${WORK}/script.txt" "${WORK}/cfg")
actions_expect_all("${actions_stdout}"
                   "status: デバッガーで停止しました（\\$000200）\n"
                   "action=110 value=512 [^\n]*\nstatus: 実行ブレークポイントを追加しました\n"
                   "status: 実行ブレークポイントを無効にしました\n"
                   "status: デバッガーから実行を再開しました\n"
                   "status: 100000 命令を実行しましたが、実行ブレークポイントに届きませんでした\n"
                   "log: [^\n]*停止: 実行上限（\\$000210）\n"
                   "log: 100000 命令を実行しましたが、実行ブレークポイントに届きませんでした\n")
