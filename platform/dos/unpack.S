# The front of a packed .COM (see pack.cpp): moves its second half and the
# packed bytes above the space the image unpacks into; that half unpacks the
# image to 100h and jumps to it. 8086 code, so that the image's own CPU check is
# the one that speaks. The words after the jump but the last are filled by the
# packer.
    .code16
    .arch i8086
    .text
    .globl _start
_start:
    jmp .Lbegin
destination:   .word 0      # where the second half goes
moved_count:   .word 0      # its bytes and the packed ones
stack_needed:  .word 0      # the lowest stack pointer that leaves them room
paragraphs_needed: .word 0  # the memory block that holds them, in paragraphs
moved_from:    .word moved_start
.Lbegin:
    cld
    mov 2, %ax                  # the PSP's end of the program's memory block
    mov %cs, %dx
    sub %dx, %ax
    cmp paragraphs_needed, %ax
    jb .Lno_memory
    cmp stack_needed, %sp       # DOS lowers SP in a block below 64 KiB; DOSBox does not
    jb .Lno_memory
    mov destination, %di
    mov %di, %bx
    mov $moved_start, %si
    mov moved_count, %cx
    rep movsb
    lea (packed_start - moved_start)(%bx), %si
    mov $0x100, %di
    mov $0x80, %dl              # no control bits yet: the next bit reads a byte
    jmp *%bx

.Lno_memory:
    mov $0x40, %ah
    mov $2, %bx
    mov $(.Lno_memory_end - .Lno_memory_text), %cx
    mov $.Lno_memory_text, %dx
    int $0x21
    mov $0x4c01, %ax
    int $0x21
.Lno_memory_text:
    .ascii "briskel: not enough memory\r\n"
.Lno_memory_end:

# From here on the code runs where it was moved to: jumps and calls only.
# SI reads the packed bytes, DI writes the image, DL holds the control bits.
moved_start:
.Lstep:
    call .Lbit
    jc .Lcopy
    movsb
    jmp .Lstep
.Lcopy:
    call .Lgamma
    dec %cx                     # the distance's high byte, or 255 at the end
    cmp $254, %cx
    ja .Lunpacked
    mov %cl, %ch
    lodsb
    mov %al, %cl
    inc %cx
    mov %cx, %bx                # the distance back
    call .Lgamma
    inc %cx                     # the length
    mov %si, %ax
    mov %di, %si
    sub %bx, %si
    rep movsb                   # byte by byte, so a copy may overlap itself
    mov %ax, %si
    jmp .Lstep
.Lunpacked:
    mov $0x100, %ax
    jmp *%ax

# CX = v from its bits: a 1 and a bit of v for each bit below its leading 1.
.Lgamma:
    mov $1, %cx
1:  call .Lbit
    jnc 2f
    call .Lbit
    adc %cx, %cx
    jmp 1b
2:  ret

# CF = the next control bit. DL keeps a 1 below the bits not yet used, so it
# is zero once they are all used.
.Lbit:
    add %dl, %dl
    jnz 1f
    mov (%si), %dl
    inc %si
    adc %dl, %dl
1:  ret
packed_start:
