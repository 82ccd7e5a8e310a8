# READLOOP.COM: the limit of the DOS benchmark. Reads the file named by the
# first word of its command tail to its end in 4 KiB blocks, as BRISKEL.COM
# reads its list file, and does nothing else; exit code 1 if it cannot.
    .code16
    .text
    .globl _start
_start:
    mov $0x81, %si             # the command tail
1:  lodsb
    cmp $' ', %al
    je 1b
    lea -1(%si), %dx           # the name starts here
2:  cmp $' ', %al
    jbe 3f
    lodsb
    jmp 2b
3:  movb $0, -1(%si)           # and ends at the first blank or CR
    mov $0x3d00, %ax
    int $0x21
    jc 5f
    mov %ax, %bx
4:  mov $0x3f, %ah
    mov $4096, %cx
    mov $buffer, %dx
    int $0x21
    jc 5f
    test %ax, %ax
    jnz 4b
    mov $0x4c00, %ax
    int $0x21
5:  mov $0x4c01, %ax
    int $0x21
    .bss
buffer:
    .space 4096
