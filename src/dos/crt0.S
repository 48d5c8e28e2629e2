// Start-up code and the real-mode gates of the DOS build: the entry, the
// interrupt call, copies between far addresses, the far call into the XMS
// driver, EXEC, and the handlers for Ctrl-Break (int 1Bh and 23h) and
// critical errors (int 24h).
//
// The compiled C++ runs with CS = code segment, DS = ES = SS = data segment,
// the upper halves of ESP and of every address zero, and the direction flag
// clear. It calls with calll / retl: arguments start at 4(%esp) on entry.
// Nothing here leaves real mode or changes a segment limit, so the same code
// runs under a V86 memory manager.

        .code16
        .section .note.GNU-stack, "", @progbits

// Registers for callInterrupt, in this order (16 bits each).
        .set regAx, 0
        .set regBx, 2
        .set regCx, 4
        .set regDx, 6
        .set regSi, 8
        .set regDi, 10
        .set regBp, 12
        .set regDs, 14
        .set regEs, 16
        .set regFlags, 18

        .section .text.start, "ax"
        .globl _start
_start:
        // A 386 or later, else one line and status 3 (nothing flashed). In
        // 8086 instructions up to the verdict: FLAGS bits 12-15 cannot be
        // cleared on an 8086 or 8088 and cannot be set on a 286 in real mode.
        // The flags are put back before the verdict (IF above all).
        pushfw
        pushfw
        popw %ax
        andw $0x0FFF, %ax
        pushw %ax
        popfw
        pushfw
        popw %ax
        andw $0xF000, %ax
        cmpw $0xF000, %ax
        je 3f
        orw $0xF000, %ax
        pushw %ax
        popfw
        pushfw
        popw %ax
        popfw
        testw $0xF000, %ax
        jnz 4f
3:      pushw %cs
        popw %ds
        movw $needs386, %dx
        movb $0x09, %ah
        int $0x21
        movw $0x4C03, %ax
        int $0x21
needs386:
        .ascii "MERIDOX needs a 386 or later processor.\r\n$"
4:
        // DOS: DS = ES = PSP, SS:SP as the header says (the data segment).
        cld
        movw %es, %dx
        movw %ss, %ax
        movw %ax, %ds
        movw %ax, %es
        movl $__stack_top, %esp
        movw $__bss_start, %di
        movw $__bss_end, %cx
        subw %di, %cx
        xorw %ax, %ax
        rep stosb
        movw %dx, programSegmentPrefix
        movw %ds, %cs:dataSegment
        // Keep only the program's own block, so that the buffers and EXEC
        // find the rest of conventional memory free.
        movw %ds, %bx
        subw %dx, %bx
        addw $__data_paragraphs, %bx
        movw %dx, %es
        movb $0x4A, %ah
        int $0x21
        movw %ds, %ax
        movw %ax, %es
        movw $__init_array_start, %si
1:      cmpw $__init_array_end, %si
        jae 2f
        calll *(%si)
        addw $4, %si
        jmp 1b
2:      calll dosMain
        movw $0x4C01, %ax
        int $0x21

        .text

// void callInterrupt(uint16_t vector, DosRegs* regs): loads AX..ES from
// regs, issues the interrupt, stores AX..ES and the flags back.
        .globl callInterrupt
callInterrupt:
        pushal
        movw 36(%esp), %ax
        movw $int21Gate, %bx
        cmpb $0x21, %al
        je 1f
        movw $int10Gate, %bx
        cmpb $0x10, %al
        je 1f
        movw $int16Gate, %bx
        cmpb $0x16, %al
        je 1f
        movw $int2FGate, %bx
        cmpb $0x2F, %al
        je 1f
        movw $int33Gate, %bx
        cmpb $0x33, %al
        je 1f
        popal
        retl
1:      movw %bx, %cs:interruptGate
        movw 40(%esp), %bx
        pushw %bx
        movw regEs(%bx), %ax
        movw %ax, %es
        movw regAx(%bx), %ax
        movw regCx(%bx), %cx
        movw regDx(%bx), %dx
        movw regSi(%bx), %si
        movw regDi(%bx), %di
        movw regBp(%bx), %bp
        pushw regDs(%bx)
        movw regBx(%bx), %bx
        popw %ds
        callw *%cs:interruptGate
        cld
        pushfw
        pushw %ds
        pushw %bx
        movw %ss, %bx
        movw %bx, %ds
        movw 6(%esp), %bx
        movw %ax, regAx(%bx)
        movw %cx, regCx(%bx)
        movw %dx, regDx(%bx)
        movw %si, regSi(%bx)
        movw %di, regDi(%bx)
        movw %bp, regBp(%bx)
        movw %es, regEs(%bx)
        popw regBx(%bx)
        popw regDs(%bx)
        popw regFlags(%bx)
        popw %ax
        movw %ds, %ax
        movw %ax, %es
        popal
        retl

int10Gate:
        int $0x10
        ret
int16Gate:
        int $0x16
        ret
int21Gate:
        int $0x21
        ret
int2FGate:
        int $0x2F
        ret
int33Gate:
        int $0x33
        ret

// void farCopyBytes(uint32_t to, uint32_t from, uint16_t bytes, uint32_t backward):
// far addresses (segment in the high word); both ranges within their segment.
        .globl farCopyBytes
farCopyBytes:
        pushal
        pushw %ds
        pushw %es
        movzwl 48(%esp), %ecx
        movl 52(%esp), %eax
        lesw 40(%esp), %di
        ldsw 44(%esp), %si
        testl %eax, %eax
        jz 1f
        addw %cx, %si
        addw %cx, %di
        decw %si
        decw %di
        std
1:      rep movsb
        cld
        popw %es
        popw %ds
        popal
        retl

// void farFillBytes(uint32_t to, uint8_t value, uint16_t bytes)
        .globl farFillBytes
farFillBytes:
        pushal
        pushw %es
        movb 42(%esp), %al
        movzwl 46(%esp), %ecx
        lesw 38(%esp), %di
        rep stosb
        popw %es
        popal
        retl

// void xmsFarCall(uint32_t entry, DosRegs* regs): AX, BX, DX and SI (DS:SI)
// in, AX, BX and DX out.
        .globl xmsFarCall
xmsFarCall:
        pushal
        movl 36(%esp), %eax
        movl %eax, %cs:xmsEntryPoint
        movw 40(%esp), %bx
        pushw %bx
        movw regAx(%bx), %ax
        movw regDx(%bx), %dx
        movw regSi(%bx), %si
        movw regBx(%bx), %bx
        lcallw *%cs:xmsEntryPoint
        cld
        pushw %bx
        movw %ss, %bx
        movw %bx, %ds
        movw %bx, %es
        movw 2(%esp), %bx
        movw %ax, regAx(%bx)
        movw %dx, regDx(%bx)
        popw regBx(%bx)
        popw %ax
        popal
        retl

// int32_t dosExecute(const char* path, const void* parameterBlock): int 21h
// AX=4B00h; 0 when the program ran, else minus DOS's error code. DOS 2
// loses SS:SP across EXEC, so they wait in the code segment.
        .globl dosExecute
dosExecute:
        pushal
        pushw %ds
        pushw %es
        movw %ss, %cs:execStackSegment
        movl %esp, %cs:execStackPointer
        movw 40(%esp), %dx
        movw 44(%esp), %bx
        movw $0x4B00, %ax
        int $0x21
        // No interrupt comes between the two moves: mov to SS holds them off.
        movw %cs:execStackSegment, %ss
        movl %cs:execStackPointer, %esp
        cld
        movzwl %ax, %eax
        jnc 1f
        negl %eax
        jmp 2f
1:      xorl %eax, %eax
2:      movl %eax, %cs:execResult
        popw %es
        popw %ds
        popal
        movl %cs:execResult, %eax
        retl

// Ctrl-Break: noted in stopPending for the platform's stop requests, and
// nothing else. Serves two vectors. DOS's int 23h (Ctrl-Break, and Ctrl-C
// where DOS checks for it): DOS then goes on with the call it was in, and
// restores the vector when the program ends. The BIOS's int 1Bh (called from
// the keyboard interrupt): noted at once, since DOS notices Ctrl-Break only
// in the calls it checks and the program reads its keys through the BIOS;
// not passed on to DOS's handler, which would keep it and end the batch
// file the program ran from.
        .globl ctrlBreakEntry
ctrlBreakEntry:
        pushw %ds
        movw %cs:dataSegment, %ds
        movb $1, stopPending
        popw %ds
        iret

// Critical errors: DOS enters with AH bit 7 set for a non-disk error, DI the
// error code and BP:SI the device header. criticalErrorHook is called on a
// stack of ours; a result of 0..3 is DOS's action code, a negative result
// returns straight to the program with carry set and AX = minus the result.
        .globl criticalErrorEntry
criticalErrorEntry:
        pushal
        pushw %ds
        pushw %es
        movw %ss, %cs:criticalStackSegment
        movl %esp, %cs:criticalStackPointer
        movw %cs:dataSegment, %bx
        movw %bx, %ds
        movw %bx, %es
        movw %bx, %ss
        movl $criticalStackTop, %esp
        cld
        movw %bp, %bx
        shll $16, %ebx
        movw %si, %bx
        pushl %ebx
        movzwl %di, %ecx
        pushl %ecx
        movzwl %ax, %eax
        pushl %eax
        calll criticalErrorHook
        movl %eax, %cs:criticalResult
        movw %cs:criticalStackSegment, %ss
        movl %cs:criticalStackPointer, %esp
        popw %es
        popw %ds
        popal
        cmpl $0, %cs:criticalResult
        jl 1f
        movb %cs:criticalResult, %al
        iret
        // Back to the program: drop DOS's own return frame, take the
        // program's registers as DOS saved them, fail the call.
        //
        // Leaving DOS in the middle of the call is safe because DOS
        // prepares for a handler that does not return. It calls int 24h on
        // the program's stack, switched back to where the program's int 21h
        // left it (the registers DOS saved on it lie above DOS's frame,
        // then the program's own return frame), so none of DOS's stacks
        // stays in use; and it has taken InDOS back down before the call.
        // What stays set is the critical-error flag (and a critical section
        // entered for a network redirector): meanwhile DOS runs functions
        // 01h-0Ch on its auxiliary stack, as it does for a handler, and the
        // next call above 0Ch clears both. The only one of 01h-0Ch the
        // program uses is the key read (07h). Only errors flagged as not on
        // a disk come here (startup.cpp): a character device, or a copy of
        // the FAT in memory that DOS found damaged; the program writes no
        // disk, so no write of its own is left half done. Disk errors are
        // answered with Fail, and DOS unwinds itself.
1:      addw $6, %sp
        popw %ax
        popw %bx
        popw %cx
        popw %dx
        popw %si
        popw %di
        popw %bp
        popw %ds
        popw %es
        pushw %bp
        movw %sp, %bp
        orw $1, 6(%bp)
        popw %bp
        movw %cs:criticalResult, %ax
        negw %ax
        iret

// Values kept in the code segment: reachable whatever DS and SS hold.
        .balign 4
        .globl dataSegment
dataSegment:            .word 0
interruptGate:          .word 0
xmsEntryPoint:          .long 0
execStackSegment:       .word 0
execStackPointer:       .long 0
execResult:             .long 0
criticalStackSegment:   .word 0
criticalStackPointer:   .long 0
criticalResult:         .long 0

        .bss
        .globl programSegmentPrefix, stopPending
programSegmentPrefix:   .word 0
stopPending:            .byte 0
        .balign 4
criticalStack:          .space 512
criticalStackTop:
