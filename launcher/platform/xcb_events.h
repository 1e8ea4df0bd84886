// X events into the window record and the key state: the key map from X key
// symbols to the program's key codes, keypad translation, and event batches
// in which X's auto-repeat pairs are told from real taps by their times.
#pragma once

#include <cstdint>
#include <vector>

#include <xcb/xcb.h>

#include "launcher/platform_window.h"

extern uint8_t key_map[256];

// Keycodes that carry a key symbol, as xcb_key_symbols_get_keycode lists them.
using keysym_lookup = std::vector<uint8_t> (*)(void *context, uint32_t keysym);
void build_key_map_from(keysym_lookup lookup, void *context);
void build_key_map(xcb_connection_t *connection);

uint8_t translate_keypad(bool num_lock, uint8_t code);

void handle_event(platform_window *window, const xcb_generic_event_t *event);
// Back to the start state of the repeat rule; for tests.
void forget_key_releases();
// Takes the given event and every further queued one as one batch.
void process_event_batch(platform_window *window, xcb_generic_event_t *first_event);
