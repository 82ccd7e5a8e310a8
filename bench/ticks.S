# TICKS.COM: prints the BIOS tick count (int 1Ah: ticks since midnight, 18.2065
# a second) in decimal and a line end, so that a batch file can time the runs
# between two calls inside one DOSBox boot. Needs a 386, as briskel does.
    .code16
    .text
    .globl _start
_start:
    xor %ah, %ah
    int $0x1a                  # CX:DX: the ticks
    mov %cx, %ax
    shl $16, %eax
    mov %dx, %ax
    mov $digits_end, %di
    mov $10, %ebx
1:  xor %edx, %edx
    div %ebx
    add $'0', %dl
    dec %di
    mov %dl, (%di)
    test %eax, %eax
    jnz 1b
    mov $(digits_end + 2), %cx
    sub %di, %cx
    mov %di, %dx
    mov $1, %bx
    mov $0x40, %ah
    int $0x21
    mov $0x4c00, %ax
    int $0x21
digits:
    .space 10
digits_end:
    .ascii "\r\n"
