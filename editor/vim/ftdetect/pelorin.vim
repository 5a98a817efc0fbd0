" Pelorin sequence files. *.pelorin is always one; *.seq is a common name for
" other formats too, so it is taken only when one of its first lines reads as
" a tone-set definition or a time line.
autocmd BufNewFile,BufRead *.pelorin setfiletype pelorin
autocmd BufNewFile,BufRead *.seq call s:DetectPelorin()

function! s:DetectPelorin() abort
  for line in getline(1, 30)
    if line =~# '^\s*\a[[:alnum:]_-]*:\s\+\%({\|\S*\%(\d[+-]\d\|pink/\|white/\|brown/\|file:\|bell[-+]\=\d\)\)'
          \ || line =~# '^\s*\%(NOW\|\d\{1,2}:\d\{1,2}\%(:\d\{1,2}\)\=\)\%(+\d\{1,2}:\d\{1,2}\%(:\d\{1,2}\)\=\)*\s\+\S'
      setfiletype pelorin
      return
    endif
  endfor
endfunction
