#!/usr/bin/env bash
# Makes the sound effect of "space-pullback" and the soundtrack of "every-rep" with FFmpeg's own
# generators (no recorded sound). Run by hand; the outputs are committed.
set -euo pipefail
tpl=$(cd "$(dirname "$0")/../../templates" && pwd)

# Swoosh: half a second of pink noise through a band-pass, swelling in and dying away.
ffmpeg -v error -y -f lavfi -i "anoisesrc=d=0.49:c=pink:r=44100:a=0.9:s=7" \
  -af "bandpass=f=900:width_type=h:w=1400,afade=t=in:d=0.18:curve=qsin,afade=t=out:st=0.2:d=0.29:curve=qsin,volume=2.5,alimiter=limit=0.9" \
  -ac 1 -c:a pcm_s16le -map_metadata -1 -fflags +bitexact "$tpl/space-pullback/assets/swoosh.wav"

# Soundtrack: 15 s at 120 beats a minute over A minor, F, C, G (two seconds a chord): a kick on
# every beat, a pulsing bass, a pad, an arpeggio in sixteenths and an off-beat hat.
bar='st(0,floor(mod(t,8)/2))'
root='st(1,110*pow(2,if(eq(ld(0),0),0,if(eq(ld(0),1),-4,if(eq(ld(0),2),3,-2)))/12))'
beat='st(2,mod(t,0.5))'
kick='0.85*sin(2*PI*(45*ld(2)+6*(1-exp(-25*ld(2)))))*exp(-9*ld(2))'
bass='0.22*sin(2*PI*ld(1)*t)*(0.55+0.45*exp(-6*mod(t,0.25)))'
pad='0.05*(sin(2*PI*2*ld(1)*t)+sin(2*PI*3*ld(1)*t)+0.7*sin(2*PI*4.0*ld(1)*t+sin(2*PI*0.5*t)))'
arp='0.09*sin(2*PI*ld(1)*if(eq(floor(ld(2)/0.125),0),4,if(eq(floor(ld(2)/0.125),1),6,if(eq(floor(ld(2)/0.125),2),8,6)))*t)*exp(-22*mod(t,0.125))*gte(t,4)'
hat='0.05*(random(5)*2-1)*exp(-60*mod(t+0.25,0.5))*gte(t,2)'
expr="$bar;$root;$beat;$kick+$bass+$pad+$arp+$hat"
ffmpeg -v error -y -f lavfi -i "aevalsrc=exprs='$expr|$expr':s=44100:d=15" \
  -af "aecho=0.8:0.5:250:0.25,lowpass=f=9000,afade=t=in:d=0.3,afade=t=out:st=13.4:d=1.6,alimiter=limit=0.9" \
  -c:a aac -b:a 128k -movflags +faststart -map_metadata -1 -fflags +bitexact "$tpl/every-rep/assets/soundtrack.m4a"
echo "audio: written"
