// Between the machine and the 68000 interpreter kit: the hand-over of the
// register file and the kit's STOP state. The kit's thirteen memory
// callbacks (declared by the kit) are defined in interp_bridge.cpp.
#pragma once

// 1 from interp_push_state to the next interp_pull_state: the kit holds the CPU.
extern int interp_active;

// cpu_state into the kit (SR first, so the stack pointers land in the
// right places), with the STOP state and the highest pending level.
void interp_push_state();
// The kit's registers, PC and STOP state back into cpu_state.
void interp_pull_state();

// 1 while the kit is stopped by STOP or halted.
int interp_is_stopped();
void interp_set_stopped();
// Running again; also clears a halt.
void interp_clear_stopped();

// The kit's model number of the 68000.
constexpr unsigned CPU_MODEL_68000 = 1;
