// The loop step's decision: what one turn does for each state of the
// renderer and the window, for the loop that blocks while paused (XCB) and
// the one that paints on (Win32).
#include <gtest/gtest.h>

#include "launcher/loop_step.h"

namespace {

struct turn_case {
    const char *name;
    renderer_state state;
    bool minimized, resize, pause, input, quit;
    turn_action blocking_loop;  // paused frames come with every turn
    turn_action painting_loop;  // a paused window draws only after input
};

constexpr renderer_state set_up = RENDERER_SET_UP;
constexpr renderer_state not_set_up = RENDERER_NOT_SET_UP;
constexpr renderer_state needs_rebuild = RENDERER_NEEDS_REBUILD;

const turn_case turn_cases[] = {
    {"Running", set_up, false, false, false, false, false, ACTION_DRAW, ACTION_DRAW},
    {"NotSetUp", not_set_up, false, false, false, false, false, ACTION_NOTHING, ACTION_NOTHING},
    {"Minimized", set_up, true, false, false, false, false, ACTION_IDLE, ACTION_IDLE},
    {"MinimizedWithResizePendingAndQuit", set_up, true, true, false, true, true, ACTION_IDLE, ACTION_IDLE},
    {"NewSize", set_up, false, true, false, false, false, ACTION_REBUILD, ACTION_REBUILD},
    {"NewSizeAfterAFailedSetUp", not_set_up, false, true, false, false, false, ACTION_REBUILD, ACTION_REBUILD},
    {"TargetOutOfDate", needs_rebuild, false, false, false, false, false, ACTION_REBUILD, ACTION_REBUILD},
    {"QuitWaitsForThePendingRebuild", set_up, false, true, false, false, true, ACTION_REBUILD, ACTION_REBUILD},
    {"Quit", set_up, false, false, false, false, true, ACTION_QUIT, ACTION_QUIT},
    {"QuitWhileNotSetUp", not_set_up, false, false, false, false, true, ACTION_QUIT, ACTION_QUIT},
    {"PausedWithoutInput", set_up, false, false, true, false, false, ACTION_DRAW, ACTION_NOTHING},
    {"PausedWithInput", set_up, false, false, true, true, false, ACTION_DRAW, ACTION_DRAW},
    {"PausedQuit", set_up, false, false, true, true, true, ACTION_QUIT, ACTION_QUIT},
    {"PausedQuitWithoutInput", set_up, false, false, true, false, true, ACTION_QUIT, ACTION_NOTHING},
};

TEST(LoopStep, OneActionPerTurn)
{
    for (const turn_case &c : turn_cases) {
        SCOPED_TRACE(c.name);
        platform_window window = {};
        window.is_minimized = c.minimized;
        window.resize_event = c.resize;
        window.pause = c.pause;
        window.input_event = c.input;
        window.quit = c.quit;
        EXPECT_EQ(choose_turn_action(c.state, &window, false), c.blocking_loop);
        EXPECT_EQ(choose_turn_action(c.state, &window, true), c.painting_loop);
    }
}

}  // namespace
