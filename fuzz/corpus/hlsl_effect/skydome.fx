// The sky dome: the gradient colours over the sky texture, with a haze and a glow pass
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
texture tex0;
sampler s0 = sampler_state { Texture = <tex0>; MipFilter = LINEAR; };

struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };

VsOut Vs(float4 pos : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.colour = colour;
    o.uv = uv;
    return o;
}

float4 Ps(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * colour; }

technique Dome
{
    pass Base { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); }
    pass Haze { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); }
    pass Glow { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); }
}
