! The tone sound program, linked in as data.
    .section .rodata
    .global arm7_program
    .global arm7_program_end
    .align 4
arm7_program:
    .incbin "aica_tone_arm7.bin"
arm7_program_end:
