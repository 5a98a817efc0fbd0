" Vim syntax file
" Language: Pelorin sequence files (tone-sets, blocks and time lines)

if exists('b:current_syntax')
  finish
endif

let s:cpo_save = &cpo
set cpo&vim

syntax case match

" A time word: an absolute time or NOW, then relative +hh:mm[:ss] parts; or
" relative parts alone.
syntax match pelorinTime /^\s*\zs\%(\%(NOW\|\d\{1,2}:\d\{1,2}\%(:\d\{1,2}\)\=\)\%(+\d\{1,2}:\d\{1,2}\%(:\d\{1,2}\)\=\)*\|\%(+\d\{1,2}:\d\{1,2}\%(:\d\{1,2}\)\=\)\+\)\ze\%(\s\|$\)/

" The fade marker between the time word and the name.
syntax match pelorinFade /\%(^\s*[0-9N+]\S*\s\+\)\@<=[<=-][>=-]\ze\s/

" The tone-set or block that a time line plays.
syntax match pelorinUse /\%(^\s*[0-9N+]\S*\s\+\%([<=-][>=-]\s\+\)\=\)\@<=\a[[:alnum:]_-]*/

" A trailing -> makes the time line slide into the next one.
syntax match pelorinSlide /\s\zs->\ze\s*\%(#.*\)\=$/

" A definition's name with its colon, and a block's braces.
syntax match pelorinDefinition /^\s*\zs\a[[:alnum:]_-]*:\ze\s/
syntax match pelorinBrace /\%(^\s*\a[[:alnum:]_-]*:\s\)\@<={\ze\s*\%(#.*\)\=$/
syntax match pelorinBrace /^\s*\zs}\ze\s*\%(#.*\)\=$/

" Tone-specs: binaural carrier+beat/amp, pink/amp, white/amp, brown/amp, bell
" carrier/amp, isochronic iso carrier+rate/amp, monaural mono carrier+beat/amp,
" a sound file file:PATH/AMP (the path runs to the last slash), and - for an
" empty slot.
syntax match pelorinBinaural /\%(^\|\s\)\@<=[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=[-+]\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\/[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\ze\%(\s\|$\|#\)/
syntax match pelorinPink /\%(^\|\s\)\@<=pink\/[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\ze\%(\s\|$\|#\)/
syntax match pelorinWhite /\%(^\|\s\)\@<=white\/[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\ze\%(\s\|$\|#\)/
syntax match pelorinBrown /\%(^\|\s\)\@<=brown\/[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\ze\%(\s\|$\|#\)/
syntax match pelorinFile /\%(^\|\s\)\@<=file:[^[:space:]#]\+\/[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\ze\%(\s\|$\|#\)/
syntax match pelorinBell /\%(^\|\s\)\@<=bell[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\/[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\ze\%(\s\|$\|#\)/
syntax match pelorinIso /\%(^\|\s\)\@<=iso[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=[-+]\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\/[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\ze\%(\s\|$\|#\)/
syntax match pelorinMono /\%(^\|\s\)\@<=mono[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=[-+]\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\/[-+]\=\%(\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d\+\)\=\ze\%(\s\|$\|#\)/
syntax match pelorinEmptySlot /\%(^\s*\a[[:alnum:]_-]*:\s\%([^#]*\s\)\=\)\@<=-\ze\%(\s\|$\|#\)/

" A comment runs from # to the end of the line, even inside a word.
syntax match pelorinComment /#.*$/ contains=@Spell

highlight default link pelorinComment Comment
highlight default link pelorinDefinition Function
highlight default link pelorinBrace Delimiter
highlight default link pelorinTime Number
highlight default link pelorinFade Operator
highlight default link pelorinSlide Special
highlight default link pelorinUse Identifier
highlight default link pelorinBinaural Constant
highlight default link pelorinPink Type
highlight default link pelorinWhite Type
highlight default link pelorinBrown Type
highlight default link pelorinFile Type
highlight default link pelorinBell Type
highlight default link pelorinIso Type
highlight default link pelorinMono Type
highlight default link pelorinEmptySlot Special

let b:current_syntax = 'pelorin'

let &cpo = s:cpo_save
unlet s:cpo_save
