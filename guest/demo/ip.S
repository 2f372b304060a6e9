! The demo disc's boot sector (IP.BIN), loaded by the boot ROM at 0x8C008000:
! the disc header the disc tools read, then the bootstrap at 0x8C008300 that
! starts the program at 0x8C010000 and hands back to the host when it returns.
! DEMO_SELFBOOT builds the header of a self-boot CD (device field without
! "GD-ROM"), whose boot file is stored scrambled.
    .section .text.ip,"ax"
    .global ip_header
ip_header:
    .ascii "SEGA SEGAKATANA "            ! hardware id
    .ascii "SEGA ENTERPRISES"            ! maker id
#ifdef DEMO_SELFBOOT
    .ascii "0000 CD-ROM1/1  "            ! device information
#else
    .ascii "0000 GD-ROM1/1  "
#endif
    .ascii "JUE     "                    ! area symbols
    .ascii "E000F10 "                    ! peripherals
    .ascii "MLV-0001  "                  ! product number
    .ascii "V1.000"                      ! version
    .ascii "20240101        "            ! release date
    .ascii "1ST_READ.BIN    "            ! boot file name
    .ascii "MALTAVANE       "            ! company name
    .ascii "MALTAVANE DEMO DISC"         ! software title, 128 bytes
    .fill 128 - 19, 1, 0x20

    .org 0x300
    .global ip_bootstrap
ip_bootstrap:
    mov.l .Lprogram,r0
    jsr @r0
    nop
    ! The program's result stays in R0; the host sentinel ends the run.
    mov #-1,r1
    lds r1,pr
    rts
    nop
    .align 2
.Lprogram:
    .long 0x8C010000

    .org 0x8000 - 4
    .long 0
