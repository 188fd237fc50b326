; The byte the bank-check command reads from ROM bank 5.
        defb 0xB5
