! The demo's sound program, linked in as data.
    .section .rodata
    .global demo_sound_program
    .global demo_sound_program_end
    .align 4
demo_sound_program:
    .incbin "demo_sound_arm7.bin"
demo_sound_program_end:
