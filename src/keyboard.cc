// Keyboards: the record of each keyboard and which one is current.  Only the
// keyboard of the initial terminal exists until terminals can be opened.

#include "keyboard.h"

#include <initializer_list>

#include "alloc.h"

// Zero-initialised, so every Lisp slot starts as nil.
static kboard the_initial_kboard;
kboard *initial_kboard = &the_initial_kboard;
kboard *current_kboard = &the_initial_kboard;

kboard *kboard_for_bindings() { return initial_kboard; }

void syms_of_keyboard() {
  kboard *kb = &the_initial_kboard;
  for (lisp_object *slot : {&kb->Voverriding_terminal_local_map_, &kb->Vlast_command_, &kb->Vreal_last_command_,
                            &kb->Vkeyboard_translate_table_, &kb->Vlast_repeatable_command_, &kb->Vprefix_arg_,
                            &kb->Vlast_prefix_arg_, &kb->event_queue, &kb->Vdefining_kbd_macro_,
                            &kb->Vlast_kbd_macro_, &kb->Vsystem_key_alist_, &kb->system_key_cache,
                            &kb->Vwindow_system_, &kb->Vlocal_function_key_map_, &kb->Vinput_decode_map_,
                            &kb->Vdefault_minibuffer_frame_, &kb->echo_text, &kb->echo_prompt_text})
    staticpro(slot);
}
